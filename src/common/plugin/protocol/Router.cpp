/*
 * Compiles path templates and finds the first one that fits a request path. Add quotes the literal
 * text and wraps each variable's expression in one group, so that group numbers follow the order
 * of the names Match reads back. Match tries the templates in registration order, comparing plain
 * ones as strings and running the regular expression for the others. MatchTarget first reduces a
 * request target to its decoded path through TargetPath, so templates are compared with decoded
 * bytes.
 */
#include "common/plugin/protocol/Router.h"

#include <utility>

#include <re2/re2.h>

#include "common/format/Formatter.h"

namespace plugin::protocol {

namespace {

// No route of this program comes near this length; longer paths simply
// match nothing, which bounds the work one request can ask for.
constexpr std::size_t kMaxMatchedPath = 4096;

// Needs at least one byte and stops at a slash: "/asset/{id}" fits "/asset/7" but neither
// "/asset/" nor "/asset/7/8".
constexpr std::string_view kSegmentPattern = "[^/]+";

// Paths are bytes, not necessarily UTF-8: Latin-1 makes every byte one
// character, as it is in the path. Errors are returned, not printed.
RE2::Options PatternOptions() {
  RE2::Options options(RE2::Latin1);
  options.set_log_errors(false);
  return options;
}

struct BraceSpan {
  std::size_t open = 0;
  std::size_t close = 0;
};

// The outermost "{...}" spans; braces may nest inside a variable's regexp
// ("{id:[0-9]{3}}").
Result<std::vector<BraceSpan>> FindBraces(std::string_view tpl) {
  std::vector<BraceSpan> spans;
  int level = 0;
  std::size_t open = 0;
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    if (tpl[i] == '{') {
      // Only a brace at level 0 starts a span. In "/a/{id:[0-9]{3}}" the inner pair just raises
      // and lowers the level, and the one span runs from 3 to 15.
      if (level++ == 0) {
        open = i;
      }
      continue;
    }
    if (tpl[i] != '}') {
      continue;
    }
    if (--level == 0) {
      spans.push_back({open, i});
    }
    // Checked at each closing brace, because "}{" would bring the level back to 0 by the end.
    if (level < 0) {
      return {{}, Errorf("unbalanced braces in path template %q", tpl)};
    }
  }
  if (level != 0) {
    return {{}, Errorf("unbalanced braces in path template %q", tpl)};
  }
  return {std::move(spans), nullptr};
}

Result<std::shared_ptr<const RE2>> CompileRegex(std::string_view pattern) {
  auto regex = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), PatternOptions());
  if (!regex->ok()) {
    return {nullptr, Errorf("invalid regexp %q: %s", pattern, regex->error())};
  }
  return {std::move(regex), nullptr};
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that IsHexDigit accepts; anything else would give a meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return c - 'A' + 10;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the percent sign: for "%4", i + 2 = 2 reaches the size 2 and the
    // text is refused.
    if (i + 2 >= text.size()) {
      return std::nullopt;
    }
    if (!IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
      return std::nullopt;
    }
    // "%41" gives 4 * 16 + 1 = 65, "A". The output is not decoded again, so "%2541" becomes "%41".
    // A "+" is no escape and stays a plus.
    out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

}  // namespace

Error Router::Add(std::string_view pathTemplate) {
  // The slot is taken before any check, and usable stays false until everything has passed. An
  // early return thus leaves an entry that Match skips, and later templates keep the index of
  // their registration.
  Template& t = templates_.emplace_back();
  t.source = std::string(pathTemplate);
  if (!pathTemplate.empty() && pathTemplate.front() != '/') {
    return Errorf("path template %q does not begin with \"/\"", pathTemplate);
  }
  auto [spans, err] = FindBraces(pathTemplate);
  if (err) {
    return err;
  }
  if (spans.empty()) {
    t.usable = true;
    return nullptr;
  }
  std::string pattern;
  std::vector<std::string> names;
  std::size_t literalStart = 0;
  for (const BraceSpan& span : spans) {
    // Quoting makes a literal "." match only a dot.
    pattern += RE2::QuoteMeta(pathTemplate.substr(literalStart, span.open - literalStart));
    const std::string_view inner = pathTemplate.substr(span.open + 1, span.close - span.open - 1);
    // Only the first colon separates name and expression, so the expression may contain more.
    // Without a colon the name is the whole inner text.
    const std::size_t colon = inner.find(':');
    const std::string_view name = inner.substr(0, colon);
    const std::string_view variable = colon == std::string_view::npos ? kSegmentPattern : inner.substr(colon + 1);
    if (name.empty() || variable.empty()) {
      return Errorf("missing name or pattern in %q of path template %q", inner, pathTemplate);
    }
    // Compiled alone first so that a stray parenthesis cannot reach out of
    // its group and change the meaning of the rest of the template.
    auto [alone, aloneErr] = CompileRegex(variable);
    if (aloneErr) {
      return aloneErr;
    }
    pattern += '(';
    pattern += variable;
    pattern += ')';
    names.emplace_back(name);
    literalStart = span.close + 1;
  }
  pattern += RE2::QuoteMeta(pathTemplate.substr(literalStart));
  auto [regex, regexErr] = CompileRegex(pattern);
  if (regexErr) {
    return regexErr;
  }
  // Each variable owns exactly one group; any other group would shift the
  // values onto the wrong names.
  if (static_cast<std::size_t>(regex->NumberOfCapturingGroups()) != names.size()) {
    return Errorf("path template %q has capturing groups in its regexp; only non-capturing groups are accepted",
                  pathTemplate);
  }
  t.usable = true;
  t.pattern = std::move(regex);
  t.names = std::move(names);
  return nullptr;
}

std::optional<RouteMatch> Router::Match(std::string_view path) const {
  if (path.size() > kMaxMatchedPath) {
    return std::nullopt;
  }
  const re2::StringPiece text(path.data(), path.size());
  std::vector<re2::StringPiece> groups;
  for (std::size_t i = 0; i < templates_.size(); ++i) {
    const Template& t = templates_[i];
    if (!t.usable) {
      continue;
    }
    RouteMatch match;
    match.index = i;
    if (!t.pattern) {
      if (path == t.source) {
        return match;
      }
      continue;
    }
    // Group 0 is the whole match, so the variable at v is in group v + 1: for "/asset/{id}" and
    // "/asset/7", groups[1] is "7".
    groups.assign(t.names.size() + 1, re2::StringPiece());
    if (!t.pattern->Match(text, 0, text.size(), RE2::ANCHOR_BOTH, groups.data(), static_cast<int>(groups.size()))) {
      continue;
    }
    for (std::size_t v = 0; v < t.names.size(); ++v) {
      // The groups point into the caller's path, so the text is copied for the result to outlive
      // it. If a template repeats a name, the last value stays.
      match.vars[t.names[v]] = std::string(groups[v + 1].data(), groups[v + 1].size());
    }
    return match;
  }
  return std::nullopt;
}

std::optional<RouteMatch> Router::MatchTarget(std::string_view target) const {
  auto path = TargetPath(target);
  if (!path) {
    return std::nullopt;
  }
  return Match(*path);
}

std::optional<std::string> TargetPath(std::string_view target) {
  // The query is cut off before decoding, so a "%3F" in the path stays part of it as "?", and a
  // "://" inside the query is not taken for the end of a scheme.
  target = target.substr(0, target.find('?'));
  if (target.empty() || target.front() == '/') {
    return PercentDecode(target);
  }
  const std::size_t schemeEnd = target.find("://");
  if (schemeEnd == std::string_view::npos) {
    return PercentDecode(target);
  }
  const std::string_view rest = target.substr(schemeEnd + 3);
  const std::size_t pathStart = rest.find('/');
  if (pathStart == std::string_view::npos) {
    // No path after the host is a valid, empty path, unlike the absent result for a bad escape.
    return std::string();
  }
  return PercentDecode(rest.substr(pathStart));
}

}  // namespace plugin::protocol
