/*
 * Tests the router that maps request paths to templates. Add registers a template, and Match
 * returns the index of the first one that fits together with the values of its variables.
 * MatchTarget does the same for a request target, after decoding it the way TargetPath does. The
 * tests also feed in templates that are malformed, expensive to match or very large, and check
 * that the other routes keep working.
 */
#include "common/plugin/protocol/Router.h"

#include <functional>

#include <gtest/gtest.h>
#include <pthread.h>

namespace plugin::protocol {
namespace {

using Vars = std::map<std::string, std::string>;

TEST(Router, MatchesWholePathsInRegistrationOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> templates;
    std::string path;
    // No value means that no template may match; otherwise this is the position in the list of
    // templates.
    std::optional<std::size_t> wantIndex;
    Vars wantVars;
  };
  // A refused template still uses up an index, so after an invalid first template the second
  // matches as 1. The pattern x)|(?:.* has to be judged by itself: pasted between parentheses it
  // would become (x)|(?:.*) and match any path. The 4000 letters without a final b would take a
  // backtracking matcher exponential time. With a|ab on "/abb" the first alternative wins, leaving
  // "bb" for y.
  const Case cases[] = {
      {"literal", {"/asset"}, "/asset", 0, {}},
      {"literal with trailing slash", {"/asset"}, "/asset/", std::nullopt, {}},
      {"literal prefix of longer path", {"/asset"}, "/asset/x", std::nullopt, {}},
      {"case-sensitive", {"/asset"}, "/Asset", std::nullopt, {}},
      {"regexp characters are literal", {"/a.b+(c)"}, "/aXbb(c)", std::nullopt, {}},
      {"regexp characters match themselves", {"/a.b+(c)"}, "/a.b+(c)", 0, {}},
      {"segment variable", {"/asset/{id}"}, "/asset/42", 0, {{"id", "42"}}},
      {"segment variable spans no slash", {"/asset/{id}"}, "/asset/4/2", std::nullopt, {}},
      {"segment variable is not empty", {"/asset/{id}"}, "/asset/", std::nullopt, {}},
      {"two variables", {"/a/{x}/b/{y}"}, "/a/1/b/2", 0, {{"x", "1"}, {"y", "2"}}},
      {"regexp variable", {"/asset/{id:[0-9]+}"}, "/asset/42", 0, {{"id", "42"}}},
      {"regexp variable refuses", {"/asset/{id:[0-9]+}"}, "/asset/4x", std::nullopt, {}},
      {"regexp variable across slashes", {"/files/{rest:.*}"}, "/files/a/b", 0, {{"rest", "a/b"}}},
      {"braces inside regexp", {"/v/{n:[a-z]{2}}"}, "/v/ab", 0, {{"n", "ab"}}},
      {"braces inside regexp refuse", {"/v/{n:[a-z]{2}}"}, "/v/abc", std::nullopt, {}},
      {"first match wins", {"/asset/{id}", "/asset/42"}, "/asset/42", 0, {{"id", "42"}}},
      {"later template when earlier fails", {"/other", "/asset"}, "/asset", 1, {}},
      {"no leading slash", {"asset"}, "asset", std::nullopt, {}},
      {"empty template, empty path", {""}, "", 0, {}},
      {"empty template, root path", {""}, "/", std::nullopt, {}},
      {"invalid regexp never matches", {"/a/{id:[0-9}", "/a/{id}"}, "/a/1", 1, {{"id", "1"}}},
      {"capturing group never matches", {"/a/{id:(x)+}"}, "/a/x", std::nullopt, {}},
      {"parenthesis escaping its group", {"/a/{id:x)|(?:.*}"}, "/zzz", std::nullopt, {}},
      {"unbalanced braces", {"/a/{id"}, "/a/{id", std::nullopt, {}},
      {"missing name", {"/a/{:x}"}, "/a/x", std::nullopt, {}},
      {"path of 4096 bytes", {"/{x}"}, "/" + std::string(4095, 'a'), 0, {{"x", std::string(4095, 'a')}}},
      {"longer path", {"/{x}"}, "/" + std::string(1 << 20, 'a'), std::nullopt, {}},
      {"RE2 classes", {"/n/{id:\\d+}"}, "/n/123", 0, {{"id", "123"}}},
      {"nested quantifier refuses", {"/{x:(?:a+)+b}"}, "/" + std::string(4000, 'a'), std::nullopt, {}},
      {"nested quantifier matches",
       {"/{x:(?:a+)+b}"},
       "/" + std::string(4000, 'a') + "b",
       0,
       {{"x", std::string(4000, 'a') + "b"}}},
      {"alternatives in order", {"/{x:a|ab}{y:b*}"}, "/abb", 0, {{"x", "a"}, {"y", "bb"}}},
      {"bytes beyond ASCII", {"/caf\xc3\xa9/{x:.}"}, "/caf\xc3\xa9/\xff", 0, {{"x", "\xff"}}},
  };
  for (const auto& c : cases) {
    Router router;
    for (const auto& t : c.templates) {
      (void)router.Add(t);
    }
    const auto match = router.Match(c.path);
    // This has to be fatal, because the lines below read the expected index without testing it
    // again.
    ASSERT_EQ(match.has_value(), c.wantIndex.has_value()) << c.name;
    if (!match) {
      continue;
    }
    EXPECT_EQ(match->index, *c.wantIndex) << c.name;
    EXPECT_EQ(match->vars, c.wantVars) << c.name;
  }
}

TEST(Router, ReportsTemplatesThatCanNeverMatch) {
  // In order, these lack a leading slash, leave a character class open, use a capturing group,
  // leave a brace open, close one that was never opened, give an empty pattern, and use a
  // lookahead, a back-reference and a named group.
  const std::string bad[] = {"asset",    "/a/{id:[0-9}",   "/a/{id:(x)}",      "/a/{id",          "/a/}",
                             "/a/{id:}", "/a/{id:(?=x)x}", "/a/{id:(?:x)\\1}", "/a/{id:(?P<n>x)}"};
  for (const auto& t : bad) {
    Router router;
    EXPECT_TRUE(router.Add(t)) << t;
  }
  Router router;
  // A group is accepted when it does not capture.
  EXPECT_FALSE(router.Add("/a/{id:(?:x|y)+}"));
  EXPECT_FALSE(router.Add(""));
}

// Runs `body` on a thread with a 1 MiB stack, the size a small endpoint
// may give the plugin; deep recursion crashes the test program.
void RunOnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so the lambda captures nothing and receives the
  // body through its argument.
  auto start = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&body)), 0);
  // The thread uses the caller's function object by address, so it must finish before this
  // function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Router, HugeTemplatesNeitherCrashNorLockOthersOut) {
  constexpr std::size_t kLength = 100000;
  const std::string many(kLength, 'a');
  std::string nested = "/{x:";
  // Each turn adds three characters to the four of the prefix, which gives 16666 nested groups.
  // The depth is worked out from the length so that as many are closed again.
  while (nested.size() < kLength / 2) {
    nested += "(?:";
  }
  const std::size_t depth = (nested.size() - 4) / 3;
  nested += "a";
  for (std::size_t i = 0; i < depth; ++i) {
    nested += ")";
  }
  nested += "}";
  std::string variables;
  // Each piece is 10 characters long, which makes 10000 variables, all with the same name.
  while (variables.size() < kLength) {
    variables += "/{v:[a-z]}";
  }
  std::string alternatives = "/{x:a";
  while (alternatives.size() < kLength) {
    alternatives += "|b";
  }
  alternatives += "}";
  const std::string templates[] = {"/" + many, "/" + many + "/{x}", nested, variables, alternatives};
  for (const auto& hostile : templates) {
    RunOnSmallStack([&] {
      // The result of adding the large template is ignored, since it may be accepted or refused.
      // In both cases it takes index 0, so "/asset" must be found at index 1.
      Router router;
      (void)router.Add(hostile);
      ASSERT_FALSE(router.Add("/asset"));
      // None of the large templates fits this path: the literal ones are far longer, and the
      // others want a single letter or thousands of segments.
      EXPECT_FALSE(router.Match("/" + many.substr(0, 100)));
      const auto match = router.Match("/asset");
      ASSERT_TRUE(match) << hostile.substr(0, 20);
      EXPECT_EQ(match->index, 1U);
    });
  }
  RunOnSmallStack([&] {
    Router router;
    ASSERT_FALSE(router.Add("/" + many.substr(0, 4000)));
    EXPECT_TRUE(router.Match("/" + many.substr(0, 4000))) << "a long literal template still matches";
  });
}

TEST(TargetPath, DropsQueryAndHostAndDecodesEscapes) {
  struct Case {
    std::string target;
    std::optional<std::string> want;
  };
  // The query is cut off before escapes are decoded, so "/p%3Fx?y" gives "/p?x" with its decoded
  // question mark kept. A # is an ordinary character here. An escape that is cut short or not
  // hexadecimal gives no path at all.
  const Case cases[] = {
      {"/asset?x=1", "/asset"},         {"/a%20b", "/a b"},  {"/p%3Fx?y", "/p?x"},   {"/a#b", "/a#b"},
      {"http://host:80/p/q?x", "/p/q"}, {"http://host", ""}, {"/a%2", std::nullopt}, {"/a%zz", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TargetPath(c.target), c.want) << c.target;
  }
}

TEST(Router, MatchTargetUsesTheDecodedPath) {
  Router router;
  ASSERT_FALSE(router.Add("/asset/{id}"));
  const auto match = router.MatchTarget("/asset/a%20b?x=1");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->vars, (Vars{{"id", "a b"}}));
  // Decoding comes before matching, so %2F turns into a real slash, and a segment variable cannot
  // contain one.
  EXPECT_FALSE(router.MatchTarget("/asset/a%2Fb")) << "an escaped slash still separates segments";
  EXPECT_FALSE(router.MatchTarget("/asset/%zz")) << "a bad escape matches nothing";
}

}  // namespace
}  // namespace plugin::protocol
