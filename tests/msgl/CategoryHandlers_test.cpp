/*
 * Sends requests to the category and configuration routes of processAsset and compares the
 * complete outcome: status, headers, body, log records and the files left in a temporary folder. A
 * test first fills deps_, then calls Run, which builds a new handler whose fake services copy what
 * deps_ holds at that moment. Handlers do not live on between requests, so the tests that send
 * several in a row depend on the checksum kept in the status file. The configuration tests go the
 * other way: they write the configuration file, send an update and read the file back.
 */
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "common/exception/Exception.h"
#include "common/format/Formatter.h"
#include "common/plugin/protocol/Protocol.h"
#include "msgl/Encoding.h"
#include "msgl/HandlerFixture.h"
#include "msgl/Reporting.h"

namespace plugin::msgl {
namespace {

using handlertest::BodyOf;
using handlertest::kNow;
using namespace std::chrono_literals;
using Headers = std::map<std::string, std::vector<std::string>>;

// Adds to the shared fixture a configuration with a different broker path for each category, so a
// route that looked up another category's key would show in the broker path header.
class CategoryHandlerTest : public handlertest::HandlerTest {
 protected:
  CategoryHandlerTest() {
    config_->URLSuffix = {{"assetDrive", "/b/drive"},
                          {"assetShare", "/b/share"},
                          {"assetUser", "/b/user"},
                          {"assetUserDetails", "/b/details"},
                          {"assetService", "/b/service"},
                          {"assetNetwork", "/b/network"},
                          {"assetInstalledSoftware", "/b/software"}};
    // The software test relies on this entry: a version change of "agent" alone must not count as
    // a change, although the package stays in the answer.
    config_->IgnoreSoftwares = {"agent"};
  }

  // Runs `route` of a new handler set with request id "req-1" and `body`.
  model::HandleResult Run(model::HandleResult (processAsset::*route)(model::Request&), const std::string& body = "") {
    model::Request request;
    request.headers.SetKeyValue("X-Request-Id", "req-1");
    // The body is a reader even when the text is empty, so the case without a task exercises an
    // empty stream and not a null Body.
    request.Body = std::make_shared<StringReader>(body);
    // The temporary handler lives until the end of this expression and is gone when the caller
    // looks at the result. Response bodies that tests read afterwards must therefore not depend on
    // the handler.
    return (*Handler().*route)(request);
  }

  // Has to name the same file that HandlerTest passes to Deps, otherwise the tests would write and
  // read a different file from the one the configuration route updates.
  [[nodiscard]] std::string ConfigPath() const { return dir_.File("asset_agent_plugin_cfg.json"); }
};

// The answer of a category: its list in a new record stamped now.
template <class Record>
std::string Stamped(Record record) {
  // The fixture clock reads 23:13:20 at +01:00, so the expected stamp is 22:13:20 UTC; an answer
  // stamped in local time would differ. The record is taken by value, which leaves the caller's
  // copy unstamped.
  record.CreateTimeUTC = kNow.UTC();
  record.CreatedBy = "/agent/plugin/asset";
  return MarshalJSON(record).value;
}

// Builds the expected records from the same lists the fakes hand out, then runs the five routes
// through one table. User details differ from the rest: they use another record type and are the
// one case with the persist header set to "true".
TEST_F(CategoryHandlerTest, PlainCategoriesAnswerTheirListUnderTheirBrokerPath) {
  deps_.categories.drives = {{asset::AssetDrive{}}, nullptr};
  deps_.categories.drives.value[0].Product = "disk";
  deps_.categories.shares.value.emplace_back().Name = "public";
  deps_.categories.users.value.emplace_back().Username = "alice";
  deps_.categories.userDetails.value.emplace_back().UserName = "bob";
  deps_.categories.services.value.emplace_back().Name = "sshd";

  asset::AssetCollection drives;
  drives.Drives = deps_.categories.drives.value;
  asset::AssetCollection shares;
  shares.Shares = deps_.categories.shares.value;
  asset::AssetCollection users;
  users.Users = deps_.categories.users.value;
  resourceModel::useraccount::Collection details;
  details.Users = deps_.categories.userDetails.value;
  asset::AssetCollection services;
  services.Services = deps_.categories.services.value;

  struct Case {
    const char* name;
    model::HandleResult (processAsset::*route)(model::Request&);
    std::string broker;
    std::string persist;
    std::string body;
  };
  // The expected bodies are encoded here, before the first request, from copies of the fake data.
  // They are compared as text, so field order and indentation count too.
  const Case cases[] = {
      {"drive", &processAsset::HandleDrive, "/b/drive", "false", Stamped(drives)},
      {"share", &processAsset::HandleShare, "/b/share", "false", Stamped(shares)},
      {"user", &processAsset::HandleUser, "/b/user", "false", Stamped(users)},
      {"user details", &processAsset::HandleUserDetails, "/b/details", "true", Stamped(details)},
      {"service", &processAsset::HandleService, "/b/service", "false", Stamped(services)},
  };
  for (const auto& c : cases) {
    const model::HandleResult result = Run(c.route);
    // ASSERT and not EXPECT, because the following lines dereference the response; a null one ends
    // the test with the error text.
    ASSERT_TRUE(result.response) << c.name << ": " << result.err.Text();
    EXPECT_EQ(result.response->Status, 200) << c.name;
    // Comparing the whole header map also catches an additional header, which lookups of single
    // names would miss.
    EXPECT_EQ(result.response->headers.All(), (Headers{{"Content-Type", {"text/json"}},
                                                       {"X-Request-Id", {"req-1"}},
                                                       {"Zentravox-Plugin-Broker-Path", {c.broker}},
                                                       {"Zentravox-Plugin-Persist-Data", {c.persist}}}))
        << c.name;
    EXPECT_EQ(BodyOf(result), c.body) << c.name;
  }
}

// An error from a category service must reach the caller with its text unchanged and without a
// response. Shares and user details stand for the two record types.
TEST_F(CategoryHandlerTest, CategoryServiceErrorsAreReturned) {
  deps_.categories.shares = {{}, MakeError("exports unreadable")};
  deps_.categories.userDetails = {{}, MakeError("passwd unreadable")};
  EXPECT_EQ(Run(&processAsset::HandleShare).err.Text(), "exports unreadable");
  EXPECT_EQ(Run(&processAsset::HandleUserDetails).err.Text(), "passwd unreadable");
  EXPECT_FALSE(Run(&processAsset::HandleShare).response);
}

// The service route reads a task from the request body as Base64 over JSON and copies two of its
// fields into response headers. A malformed task is logged but does not fail the request: the
// status stays 200 in every case of the table.
TEST_F(CategoryHandlerTest, ServiceAnswerEchoesTheWebhookTask) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<Headers> echo;  // nothing: the two headers are left out
    int errorLogs;
  };
  const std::string task = R"({"webhook":"https://hook/x","dataCompressionType":"gzip","subType":"s"})";
  const std::string encoded = protocol::Base64Encode(task);
  // What decides about the headers is whether a task could be decoded, not whether its fields have
  // values: {"webhook":""} still yields both headers, with empty text. Line breaks inside the
  // Base64 text are tolerated, while a body of blanks is malformed and differs from an empty body,
  // which logs nothing.
  const Case cases[] = {
      {"task", encoded, Headers{{"Content-Webhook", {"https://hook/x"}}, {"Accept-Encoding", {"gzip"}}}, 0},
      {"task split over lines", encoded.substr(0, 10) + "\r\n" + encoded.substr(10),
       Headers{{"Content-Webhook", {"https://hook/x"}}, {"Accept-Encoding", {"gzip"}}}, 0},
      {"empty webhook", protocol::Base64Encode(R"({"webhook":""})"),
       Headers{{"Content-Webhook", {""}}, {"Accept-Encoding", {""}}}, 0},
      // The reader and the handler both report a malformed task.
      {"not base64", "%%% not base64 %%%", std::nullopt, 2},
      {"blank", "  \n", std::nullopt, 2},
      {"not JSON", protocol::Base64Encode("{oops"), std::nullopt, 2},
      {"no task", "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // A new writer for each case keeps the error count from including records of earlier cases.
    // The logger must be pointed at it as well, since LogLines reads logOut_ and the logger would
    // go on writing to the old one.
    logOut_ = std::make_shared<StringWriter>();
    log_->SetWriter(logOut_);
    const model::HandleResult result = Run(&processAsset::HandleService, c.body);
    ASSERT_TRUE(result.response) << c.name << ": " << result.err.Text();
    EXPECT_EQ(result.response->Status, 200) << c.name;
    const Headers all = result.response->headers.All();
    for (const char* header : {"Content-Webhook", "Accept-Encoding"}) {
      if (c.echo) {
        // at() throws if the header is absent, so a missing header fails the test just as a wrong
        // value does.
        EXPECT_EQ(all.at(header), c.echo->at(header)) << c.name;
      } else {
        EXPECT_EQ(all.count(header), 0U) << c.name << ": " << header;
      }
    }
    EXPECT_EQ(LogLines("ERROR").size(), static_cast<std::size_t>(c.errorLogs)) << c.name << "\n" << logOut_->Data();
  }
}

// Here the service throws instead of returning an error. The route has to catch the exception and
// turn it into an error made of its own prefix, the exception text and a stack trace.
TEST_F(CategoryHandlerTest, ServiceFaultBecomesAnError) {
  deps_.categories.servicesFault = "unit table corrupt";
  const model::HandleResult result = Run(&processAsset::HandleService);
  EXPECT_FALSE(result.response);
  // rfind with position 0 can match only at index 0, which makes this a test for the prefix.
  EXPECT_EQ(result.err.Text().rfind("HandleService Error : ", 0), 0U) << result.err.Text();
  EXPECT_NE(result.err.Text().find("unit table corrupt"), std::string::npos);
  EXPECT_NE(result.err.Text().find(", StackTrace : "), std::string::npos);
}

// Three requests in order: a failing one that must leave no status file, a first successful one
// that stores the checksum, and one with irrelevant differences that must answer 204. The order
// matters because the third is compared with what the second stored.
TEST_F(CategoryHandlerTest, NetworkRouteWaitsAndReportsOnlyChanges) {
  deps_.categories.networks = {{}, MakeError("ErrNotImplemented")};
  model::HandleResult result = Run(&processAsset::HandleNetwork);
  EXPECT_EQ(result.err.Text(), "ErrNotImplemented");
  // The wait is recorded even though the service then fails. Nothing sleeps here: the fixture's
  // hook only notes the duration.
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{5s}));
  EXPECT_FALSE(std::filesystem::exists(StatusPath())) << "the status file is not touched";

  asset::AssetNetwork adapter;
  adapter.Product = "eth0";
  adapter.IPv4List = {"10.0.0.9", "10.0.0.10"};
  adapter.IPv4 = "10.0.0.9";
  adapter.DhcpLeaseExpires = plugin::Time(1'700'003'600, 0, 0);
  deps_.categories.networks = {{adapter}, nullptr};
  result = Run(&processAsset::HandleNetwork);
  ASSERT_TRUE(result.response) << result.err.Text();
  EXPECT_EQ(result.response->Status, 200);
  EXPECT_EQ(result.response->headers.GetKeyValue("Zentravox-Plugin-Broker-Path"), "/b/network");
  asset::AssetCollection want;
  want.Networks = {adapter};
  want.Networks[0].IPv4List = {"10.0.0.10", "10.0.0.9"};  // answered sorted
  EXPECT_EQ(BodyOf(result), Stamped(want));
  EXPECT_TRUE(Status().contains("networkMD5"));
  // The log writer has not been replaced since the start of the test, so this count covers the
  // failed request as well as the successful one.
  EXPECT_EQ(LogLines("TRACE").size(), 1U);

  // Lease times and the single address texts are not changes.
  adapter.DhcpLeaseExpires = plugin::Time(1'800'000'000, 0, 0);
  // Together with the new lease time this changes two fields of the adapter while the address list
  // stays as it was, so the checksum must come out equal.
  adapter.IPv4 = "10.0.0.10";
  deps_.categories.networks = {{adapter}, nullptr};
  result = Run(&processAsset::HandleNetwork);
  ASSERT_TRUE(result.response);
  // An unchanged answer carries no body at all, yet it still has its content type.
  EXPECT_EQ(result.response->Status, 204);
  EXPECT_FALSE(result.response->Body);
  EXPECT_EQ(result.response->headers.GetKeyValue("Content-Type"), "text/json");
}

// Covers the checksum of the software route: it must ignore the packages named in IgnoreSoftwares,
// while the body lists them. The antivirus entries come from the asset service and not from the
// category service, and end up in the same record.
TEST_F(CategoryHandlerTest, SoftwareRouteReportsOnlyChangesAndKeepsIgnoredPackages) {
  auto package = [](const std::string& name, const std::string& version) {
    asset::InstalledSoftware p;
    p.Name = name;
    p.Version = version;
    return p;
  };
  deps_.categories.software = {{package("bash", "5.2"), package("agent", "1.0")}, nullptr};
  deps_.antiviruses.emplace_back().Name = "scanner";
  model::HandleResult result = Run(&processAsset::HandleSoftware);
  ASSERT_TRUE(result.response) << result.err.Text();
  EXPECT_EQ(result.response->Status, 200);
  asset::AssetCollection want;
  want.InstalledSoftwares = deps_.categories.software.value;
  want.AntiViruses = deps_.antiviruses;
  EXPECT_EQ(BodyOf(result), Stamped(want)) << "ignored packages are still listed";
  // Status() gives a value that is no object when the text cannot be parsed, so this is settled
  // before size and keys are looked at.
  ASSERT_TRUE(Status().is_object());
  EXPECT_EQ(Status().size(), 1U) << "a new status file holds the checksum only";
  EXPECT_TRUE(Status().contains("softwareMD5"));

  struct Step {
    const char* name;
    std::vector<asset::InstalledSoftware> packages;
    int status;
  };
  // Each step is compared with the checksum left by the steps before it, so they cannot be
  // reordered. Going from agent 1.0 to 2.0 stays at 204; bash 5.3 gives 200 and stores a new
  // checksum; the last step drops the ignored package altogether and is still unchanged.
  const Step steps[] = {
      {"unchanged", {package("bash", "5.2"), package("agent", "1.0")}, 204},
      {"only an ignored package changed", {package("bash", "5.2"), package("agent", "2.0")}, 204},
      {"a package changed", {package("bash", "5.3"), package("agent", "2.0")}, 200},
      {"unchanged again", {package("bash", "5.3")}, 204},
  };
  for (const auto& step : steps) {
    deps_.categories.software = {step.packages, nullptr};
    result = Run(&processAsset::HandleSoftware);
    ASSERT_TRUE(result.response) << step.name;
    EXPECT_EQ(result.response->Status, step.status) << step.name;
    EXPECT_EQ(result.response->headers.GetKeyValue("Content-Type"), "text/json");
  }
}

// An accepted update is merged into the stored file, and a refused one leaves the file byte for
// byte as it was. Keys the plugin does not know, such as "other", survive the merge.
TEST_F(CategoryHandlerTest, ConfigurationUpdatesMergeIntoTheFile) {
  const std::string original =
      R"({"pluginPath":{"drive":"/d","share":"/s"},"ignoreSoftwares":["a","b"],"urlSuffix":{"assetDrive":"/x"},"other":1})";
  struct Case {
    const char* name;
    std::string update;
    std::string want;  // the file afterwards, empty: unchanged and an error
  };
  // Objects merge key by key, so "share" stays when only "drive" is sent. Lists are replaced as a
  // whole: ["a","b"] becomes ["c"]. A null inside the update is stored as the new value and does
  // not remove the key, whereas a body that is just null changes nothing.
  const Case cases[] = {
      {"nested object and list", R"({"pluginPath":{"drive":"/new"},"ignoreSoftwares":["c"]})",
       R"({"ignoreSoftwares":["c"],"other":1,"pluginPath":{"drive":"/new","share":"/s"},"urlSuffix":{"assetDrive":"/x"}})"},
      {"object replaced by a value and new keys", R"({"urlSuffix":null,"added":{"k":true}})",
       R"({"added":{"k":true},"ignoreSoftwares":["a","b"],"other":1,"pluginPath":{"drive":"/d","share":"/s"},"urlSuffix":null})"},
      {"null is an empty update", "null",
       R"({"ignoreSoftwares":["a","b"],"other":1,"pluginPath":{"drive":"/d","share":"/s"},"urlSuffix":{"assetDrive":"/x"}})"},
      {"not JSON", "{\"pluginPath\":", ""},
      {"empty body", "", ""},
      {"not an object", "[1,2]", ""},
      {"trailing text", "{} {}", ""},
  };
  for (const auto& c : cases) {
    // Restoring the file before each case keeps an accepted update from leaking into the next one.
    testsupport::WriteFile(ConfigPath(), original);
    logOut_ = std::make_shared<StringWriter>();
    log_->SetWriter(logOut_);
    const model::HandleResult result = Run(&processAsset::HandleConfig, c.update);
    if (c.want.empty()) {
      EXPECT_TRUE(result.err) << c.name;
      EXPECT_EQ(testsupport::ReadFile(ConfigPath()), original) << c.name;
      continue;
    }
    ASSERT_TRUE(result.response) << c.name << ": " << result.err.Text();
    EXPECT_EQ(result.response->Status, 200);
    EXPECT_EQ(BodyOf(result), R"({"result":"success"})");
    EXPECT_EQ(result.response->headers.All(), (Headers{{"Content-Type", {"text/json"}}, {"X-Request-Id", {"req-1"}}}));
    // Parsing and dumping removes the layout of the file, so the comparison is about content. The
    // expected texts have their keys in alphabetical order for the same reason.
    EXPECT_EQ(model::GenericMap::parse(testsupport::ReadFile(ConfigPath())).dump(), c.want) << c.name;
    const auto infos = LogLines("INFO");
    ASSERT_FALSE(infos.empty()) << c.name;
    EXPECT_EQ(infos.back().message, "Received config - operation completed");
  }

  // Without a configuration file the update must fail with the not-found code, and must not create
  // the file as a side effect.
  std::filesystem::remove(ConfigPath());
  const model::HandleResult missing = Run(&processAsset::HandleConfig, R"({"a":1})");
  EXPECT_EQ(exception::CodeOf(missing.err), "JSONFileNotFound") << missing.err.Text();
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

// `inner` inside `depth` nested JSON arrays.
std::string NestedArrays(int depth, const std::string& inner) {
  // For example, depth 2 around "1" gives [[1]].
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// An update is checked as the configuration that would result from it, and refused if that has a
// wrong type, a route that cannot be reached, or a text too deep or too long to be read again. The
// stored file must then stay as it was.
TEST_F(CategoryHandlerTest, ConfigurationUpdatesTheNextRunCouldNotUseAreRefused) {
  const std::string original = R"({"pluginPath":{"drive":"/d"},"other":1})";
  // 100,000 numbers 60 levels down: a 600 KB update whose indented text
  // passes the read limit.
  std::string numbers = "0";
  // Starts at 1 because the text already holds one zero, which makes 100,000 numbers. To pass
  // 16,777,216 bytes, the indented text has to take about 168 bytes for each of them, and at this
  // depth indentation supplies most of that.
  for (int i = 1; i < 100000; ++i) {
    numbers += ",0";
  }
  struct Case {
    std::string name;
    std::string update;
    std::string reason;  // in the refusal; empty: accepted
  };
  // The enclosing object counts as a level: {"x":...} around 64 arrays is 65 deep and refused,
  // around 63 arrays it is 64 deep and accepted. The last three entries are accepted and guard
  // against checks that are too strict, for instance on a configuration route with a variable.
  const std::vector<Case> cases = {
      {"fraction for an integer", R"({"maxLogFileSizeInMB":1.5})", "maxLogFileSizeInMB"},
      {"number for a path", R"({"pluginPath":{"configuration":7}})", "configuration"},
      {"list for the broker paths", R"({"urlSuffix":["a"]})", "urlSuffix"},
      {"template that does not compile", R"({"pluginPath":{"drive":"/asset/{x:(}"}})", "route /asset/{x:(}"},
      {"collection template that takes every path", R"({"pluginPath":{"assetCollection":"/{p:.*}"}})",
       "configuration route /asset/configuration is not reachable: another route answers its path first"},
      {"category at the configuration path", R"({"pluginPath":{"drive":"/asset/configuration"}})",
       "another route answers its path first"},
      {"configuration template that misses its own path", R"({"pluginPath":{"configuration":"/c/{n:[0-9]+}"}})",
       "its path does not match its own template"},
      {"nested past the bound", R"({"x":)" + NestedArrays(64, "1") + "}", "nested deeper than 64 levels"},
      {"indented text past the read limit", R"({"x":)" + NestedArrays(60, numbers) + "}", "longer than 16777216 bytes"},
      {"nested up to the bound", R"({"x":)" + NestedArrays(63, "1") + "}", ""},
      {"configuration template with a variable", R"({"pluginPath":{"configuration":"/c/{name}"}})", ""},
      {"unknown keys of any type", R"({"mine":{"a":[1.5,"x",null]}})", ""},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(ConfigPath(), original);
    logOut_ = std::make_shared<StringWriter>();
    log_->SetWriter(logOut_);
    const model::HandleResult result = Run(&processAsset::HandleConfig, c.update);
    if (c.reason.empty()) {
      EXPECT_FALSE(result.err) << c.name << ": " << result.err.Text();
      EXPECT_NE(testsupport::ReadFile(ConfigPath()), original) << c.name;
      continue;
    }
    EXPECT_EQ(exception::CodeOf(result.err), "ErrAssetPluginConfig") << c.name;
    // The specific reason is looked for in the detailed "%+v" form, while the code checked before
    // it is the general one for a refused configuration.
    EXPECT_NE(Sprintf("%+v", result.err).find(c.reason), std::string::npos)
        << c.name << ": " << Sprintf("%+v", result.err);
    EXPECT_EQ(testsupport::ReadFile(ConfigPath()), original) << c.name;
    const auto errors = LogLines("ERROR");
    // One refusal must give one ERROR record; the size is asserted because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1U) << c.name;
    EXPECT_TRUE(errors[0].message.starts_with("config update failed configuration update refused ::, "))
        << errors[0].message;
  }
}

// A stored file that cannot be read as a configuration must not block updates: the update becomes
// the whole file, and a warning records the replacement.
TEST_F(CategoryHandlerTest, ConfigurationUpdateReplacesAnUnusableFile) {
  const std::string tooBig = R"({"pluginPath":{"drive":"/d"}})";
  const std::pair<std::string, std::string> files[] = {
      {"not JSON", "{\"pluginPath\":"},
      {"not an object", "[1,2]"},
      {"over the read limit", tooBig},
  };
  for (const auto& [name, content] : files) {
    testsupport::WriteFile(ConfigPath(), content);
    if (content == tooBig) {
      // Growing the file pads it with zero bytes to 17 MiB, which is 17,825,792 bytes and above
      // the limit of 16,777,216. The text at its start is valid JSON, so the size is what this
      // case is about.
      std::filesystem::resize_file(ConfigPath(), 17 * 1024 * 1024);
    }
    logOut_ = std::make_shared<StringWriter>();
    log_->SetWriter(logOut_);
    const model::HandleResult result = Run(&processAsset::HandleConfig, R"({"pluginPath":{"drive":"/new"}})");
    ASSERT_TRUE(result.response) << name << ": " << result.err.Text();
    EXPECT_EQ(result.response->Status, 200) << name;
    EXPECT_EQ(model::GenericMap::parse(testsupport::ReadFile(ConfigPath())).dump(),
              R"({"pluginPath":{"drive":"/new"}})")
        << name;
    const auto warnings = LogLines("WARN");
    ASSERT_FALSE(warnings.empty()) << name;
    EXPECT_TRUE(warnings.back().message.starts_with("configuration file unusable, the update replaces it ::, "))
        << warnings.back().message;
  }
}

}  // namespace
}  // namespace plugin::msgl
