// End-to-end: the built program with a request on standard input, checked
// byte for byte, with the files it leaves.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ProcessOptions;
using testsupport::RunProcess;

// The text ends with the blank line that closes the headers and declares no Content-Length, so the
// request is complete as it stands. The id comes back in the X-Request-Id header of the answer,
// which lets a test tell whose request was answered.
std::string Request(const std::string& path, const std::string& id) {
  return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: " + id + "\r\n\r\n";
}

// Runs the plugin linked into `dir` with `dir` as working directory.
testsupport::ProcessResult RunIn(const testsupport::TempDir& dir, const std::string& input,
                                 std::vector<std::string> extraArgs = {}) {
  std::string program = (dir.Path() / "asset_agent_plugin").string();
  // Linking is skipped when an earlier run has already put the program into this directory. Tests
  // that call RunIn twice depend on the directory staying the same between runs: the
  // configuration, status and log files that one process leaves there are what the next process
  // starts from.
  if (!std::filesystem::exists(program)) {
    program = testsupport::LinkPlugin(dir.Path().string());
  }
  std::vector<std::string> argv = testsupport::PluginCommand(program);
  // The extra arguments go behind the complete command, so the program sees them as its own first,
  // second and further arguments.
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  ProcessOptions options;
  options.input = input;
  options.workingDirectory = dir.Path().string();
  return RunProcess(argv, options);
}

// No request means no id to echo, yet the X-Request-Id header is still written, with an empty
// value. The exit status stays 0 because the failure is reported in the answer and not by the
// process.
TEST(Plugin, EmptyInputGivesTheListenerErrorAnswer) {
  testsupport::TempDir dir;
  const auto result = RunIn(dir, "");
  EXPECT_EQ(result.exitStatus, 0);
  const std::string head =
      "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
      "X-Request-Id: \r\nZentravox-Plugin-Error-Code: ErrAssetMsgListener\r\n\r\n";
  // This has to be an ASSERT: if the output were shorter than the expected head, the substr call
  // below would start past the end and throw std::out_of_range instead of showing the output.
  ASSERT_EQ(result.out.substr(0, head.size()), head) << result.out;
  const std::string body = result.out.substr(head.size());
  // rfind with position 0 can match at the very start only, so comparing its result with 0 is a
  // prefix test. The rest of the body is left open because it carries the text of the underlying
  // error, of which only EOF is checked.
  EXPECT_EQ(body.rfind("ErrAssetMsgListener\n", 0), 0U) << body;
  EXPECT_NE(body.find("EOF"), std::string::npos) << "the reader's error is in the body: " << body;
}

// The whole output is compared, so an additional header, a changed header order or a newline after
// the body would fail here. Unlike the listener error above, the body is the bare code with no
// cause after it.
TEST(Plugin, UnknownPathGivesExact404) {
  testsupport::TempDir dir;
  const auto result = RunIn(dir, Request("/nowhere", "req-7"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: text/plain\r\nX-Request-Id: req-7\r\n"
            "Zentravox-Plugin-Error-Code: ErrInvalidPluginPath\r\n\r\nErrInvalidPluginPath");
}

TEST(Plugin, AnyOneDigitVersionAndAnEmptyHostAreAnsweredInHttp11) {
  // The first two lines differ only in the version digits. The third uses the absolute form with
  // nothing between the slashes where the host belongs, and its path must still come out as
  // /nowhere. Reaching the 404 proves that the request line was accepted, as a parse failure would
  // give a 500.
  const std::string requestLines[] = {"GET /nowhere HTTP/2.0", "GET /nowhere HTTP/0.9", "GET http:///nowhere HTTP/1.1"};
  for (const auto& line : requestLines) {
    testsupport::TempDir dir;
    const auto result = RunIn(dir, line + "\r\nHost: localhost\r\nX-Request-Id: v\r\n\r\n");
    EXPECT_EQ(result.exitStatus, 0) << line;
    EXPECT_EQ(result.out,
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: text/plain\r\nX-Request-Id: v\r\n"
              "Zentravox-Plugin-Error-Code: ErrInvalidPluginPath\r\n\r\nErrInvalidPluginPath")
        << line;
  }
}

TEST(Plugin, BodyAbove16MiBIsARequestReadError) {
  testsupport::TempDir dir;
  // The limit is 16 * 1048576 = 16777216 bytes and the header announces one more. Only the two
  // bytes of {} follow, so the answer must come from the announced length: a reader that first
  // collected the body would run into the end of the input and report that instead of the limit.
  const auto result = RunIn(dir, "POST /asset HTTP/1.1\r\nHost: localhost\r\nContent-Length: 16777217\r\n\r\n{}");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0U) << result.out;
  EXPECT_NE(result.out.find("Zentravox-Plugin-Error-Code: ErrAssetMsgListener\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("request body larger than 16 MiB"), std::string::npos) << result.out;
}

TEST(Plugin, AnswersWithoutWaitingForTheEndOfInput) {
  testsupport::TempDir dir;
  const std::string program = testsupport::LinkPlugin(dir.Path().string());
  ProcessOptions options;
  options.input = Request("/nowhere", "open-pipe");
  // The pipe to the program stays open after the request, so a program that read until the end of
  // its input would block. It would then be stopped by the ten second timeout below and show up in
  // timedOut.
  options.closeInput = false;
  options.workingDirectory = dir.Path().string();
  options.timeoutMs = 10000;
  const auto result = RunProcess(testsupport::PluginCommand(program), options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_NE(result.out.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << result.out;
}

// Content-Length is the size of the body in bytes, taken from the string itself, so a test can
// send any text, broken JSON included, without the two getting out of step.
std::string Post(const std::string& path, const std::string& id, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: " + id +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The status line and the head of an answer, and its body.
std::pair<std::string, std::string> Split(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) {
    return {answer, ""};
  }
  // The head keeps the line break of its last header and loses only the blank line. For "A:
  // 1\r\n\r\nxy" the search gives 4, the head is "A: 1\r\n" and the body "xy". Tests can therefore
  // look for a header with its closing \r\n even when it is the last one.
  return {answer.substr(0, end + 2), answer.substr(end + 4)};
}

// Each step is a process of its own in the same directory, so the configuration file is the only
// way for an update to reach the next step. The order matters: the refused update has to leave the
// file intact for the merge, and the merge has to be on disk before the new route is asked for.
TEST(Plugin, ConfigurationUpdateMergesAndTakesEffectInTheNextProcess) {
  testsupport::TempDir dir;
  const std::string config = dir.File("asset_agent_plugin_cfg.json");
  testsupport::WriteFile(config, R"({"pluginPath": {"assetCollection": "/asset", "configuration": "/cfg"},)"
                                 R"( "ignoreSoftwares": ["a"], "logLevel": "INFO"})");

  // Not JSON: refused, the file stays as it was.
  const std::string before = testsupport::ReadFile(config);
  auto [head, body] = Split(RunIn(dir, Post("/cfg", "c0", "{\"pluginPath\":")).out);
  EXPECT_EQ(head.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0U) << head;
  EXPECT_EQ(testsupport::ReadFile(config), before);

  // The update names a single path inside pluginPath and an empty list. The two show different
  // rules: objects are merged key by key, so the /cfg route must survive, while a list is
  // replaced, so ["a"] must become [] and not stay as it was.
  std::tie(head, body) =
      Split(RunIn(dir, Post("/cfg", "c1", R"({"pluginPath": {"share": "/asset/share"}, "ignoreSoftwares": []})")).out);
  EXPECT_EQ(head,
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/json\r\n"
            "X-Request-Id: c1\r\n")
      << head;
  EXPECT_EQ(body, R"({"result":"success"})");

  // The next process has the new share route beside the old ones.
  std::tie(head, body) = Split(RunIn(dir, Request("/asset/share", "c2")).out);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << head;
  EXPECT_NE(body.find("\"createdBy\": \"/agent/plugin/asset\""), std::string::npos) << body;
  EXPECT_EQ(testsupport::SchemaViolations(body, "asset-collection.schema.json"), "");
  const std::string merged = testsupport::ReadFile(config);
  EXPECT_NE(merged.find("\"configuration\": \"/cfg\""), std::string::npos) << merged;
  EXPECT_NE(merged.find("\"ignoreSoftwares\": []"), std::string::npos) << merged;

  // Without a configuration file there is nothing to merge into.
  std::filesystem::remove(config);
  // The /cfg route disappeared together with the file, so this request uses the default
  // configuration path. The error code shows that the route was found and that the missing file is
  // what stopped the update.
  std::tie(head, body) = Split(RunIn(dir, Post("/asset/configuration", "c3", R"({"a": 1})")).out);
  EXPECT_EQ(head.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0U) << head;
  EXPECT_NE(head.find("Zentravox-Plugin-Error-Code: JSONFileNotFound\r\n"), std::string::npos) << head;
}

// The first request has nothing to compare with and sends the list, leaving a checksum in the
// status file. The second process finds that checksum, and as the installed software has not
// changed in between, it answers 204 with no body.
TEST(Plugin, SoftwareRouteAnswersOnlyChanges) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("asset_agent_plugin_cfg.json"),
                         R"({"pluginPath": {"installedSoftware": "/asset/software"},)"
                         R"( "urlSuffix": {"assetInstalledSoftware": "/broker/software"}})");
  auto [head, body] = Split(RunIn(dir, Request("/asset/software", "s1")).out);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << head;
  // The broker path is the value configured under urlSuffix, not the route the request was sent
  // to. Using two different strings for them keeps a mix-up from passing.
  EXPECT_NE(head.find("Zentravox-Plugin-Broker-Path: /broker/software\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Zentravox-Plugin-Persist-Data: false\r\n"), std::string::npos) << head;
  EXPECT_EQ(testsupport::SchemaViolations(body, "asset-collection.schema.json"), "");
  EXPECT_NE(testsupport::ReadFile(dir.File("asset_agent_plugin_status.json")).find("softwareMD5"), std::string::npos);

  std::tie(head, body) = Split(RunIn(dir, Request("/asset/software", "s2")).out);
  EXPECT_EQ(head.rfind("HTTP/1.1 204 No Content\r\n", 0), 0U) << head;
  // No change on this route is a normal answer with the JSON content type. The full inventory
  // reports its own unchanged case differently, as a text/plain answer with an error code.
  EXPECT_NE(head.find("Content-Type: text/json\r\n"), std::string::npos) << head;
  EXPECT_EQ(body, "");
}

// The short paths exist only in this configuration, so a 200 also shows that each key of
// pluginPath is tied to a route. userDetails is the one category checked against a schema of its
// own.
TEST(Plugin, EveryCategoryRouteAnswersItsPublishedForm) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("asset_agent_plugin_cfg.json"),
                         R"({"pluginPath": {"drive": "/d", "share": "/s", "user": "/u", "userDetails": "/ud",)"
                         R"( "service": "/sv", "installedSoftware": "/sw"}, "urlSuffix": {"assetDrive": "/b/d"}})");
  struct Case {
    const char* path;
    const char* schema;
  };
  const Case cases[] = {
      {"/d", "asset-collection.schema.json"},  {"/s", "asset-collection.schema.json"},
      {"/u", "asset-collection.schema.json"},  {"/ud", "user-account-collection.schema.json"},
      {"/sv", "asset-collection.schema.json"}, {"/sw", "asset-collection.schema.json"},
  };
  for (const auto& c : cases) {
    const auto result = RunIn(dir, Request(c.path, "cat"));
    const auto [head, body] = Split(result.out);
    // A machine without a service manager the plugin knows (a container,
    // this test machine) has no service list to give.
    if (std::string(c.path) == "/sv" && head.rfind("HTTP/1.1 500 ", 0) == 0) {
      EXPECT_NE(body.find("Unsupported service manager"), std::string::npos) << body;
      continue;
    }
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << c.path << ": " << result.out.substr(0, 400);
    EXPECT_NE(head.find("X-Request-Id: cat\r\n"), std::string::npos) << c.path;
    EXPECT_EQ(testsupport::SchemaViolations(body, c.schema), "") << c.path;
  }
}

TEST(Plugin, NetworkRouteIsNotImplementedHere) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("asset_agent_plugin_cfg.json"), R"({"pluginPath": {"network": "/asset/network"}})");
  // The route is configured and therefore found, which is why the error is ErrNotImplemented with
  // a 500 and not the 404 of an unknown path.
  const auto result = RunIn(dir, Request("/asset/network", "n1"));
  EXPECT_EQ(result.out.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0U) << result.out;
  EXPECT_NE(result.out.find("Zentravox-Plugin-Error-Code: ErrNotImplemented\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("X-Request-Id: n1\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("asset_agent_plugin_status.json"))) << "nothing was stored";
}

TEST(Plugin, VersionPrintsOneCompactRecord) {
  testsupport::TempDir dir;
  // A complete request waits on standard input, but with Version as the argument the output has to
  // be the record alone.
  const auto result = RunIn(dir, Request("/asset", "ignored"), {"Version"});
  EXPECT_EQ(result.exitStatus, 0);
  const std::regex shape(
      R"(\{"name":"asset_agent_plugin","file_version":"\d+\.\d+\.\d+\.\d+","product_version":"[^"]*",)"
      R"("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":"[0-9a-f]*","compiled_on":"[^"]+",)"
      R"("running_since":"[^"]+"\})");
  // regex_match has to cover the output from its first to its last byte, so an HTTP answer before
  // the record or even a newline after it would fail. The dates and version numbers are matched by
  // shape because they differ between builds and runs.
  EXPECT_TRUE(std::regex_match(result.out, shape)) << result.out;
}

// Every case sends a valid request as well, so the missing HTTP/1.1 in the output shows that the
// flag was refused before any request was answered.
TEST(Plugin, UnknownFlagGivesUsageAndReadsNoRequest) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string flag;
    std::string log;  // the third argument, when there is one, names the log
  };
  // In the last case the program name counts as the first argument and Version as the second,
  // which makes --bogus the third. It is refused as a flag and still names the log file, so the
  // error has to be looked up in a file called --bogus.
  const Case cases[] = {
      {"long flag", {"--bogus"}, "--bogus", "asset_agent_plugin.log"},
      {"short flag", {"-x"}, "-x", "asset_agent_plugin.log"},
      {"flag after Version", {"Version", "--bogus"}, "--bogus", "--bogus"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const auto result = RunIn(dir, Request("/nowhere", "flag"), c.args);
    EXPECT_EQ(result.exitStatus, 0) << c.name;
    EXPECT_NE(result.out.find("not expected: " + c.flag), std::string::npos) << c.name << ": " << result.out;
    EXPECT_NE(result.out.find("Usage:"), std::string::npos) << c.name << ": " << result.out;
    EXPECT_EQ(result.out.find("HTTP/1.1"), std::string::npos) << c.name << ": no request is handled";
    EXPECT_EQ(result.out.find("\"file_version\""), std::string::npos) << c.name << ": no version record";
    const std::string log = testsupport::ReadFile(dir.File(c.log));
    // The two log checks belong together: the start message must be missing because the run never
    // got that far, while the error line must be there, so an empty or absent log does not pass.
    EXPECT_EQ(log.find("Starting ASSET-PLUGIN"), std::string::npos) << c.name << ": " << log;
    EXPECT_NE(log.find("ERROR  Unable to fetch Data Error retrieving asset data"), std::string::npos)
        << c.name << ": " << log;
  }
}

TEST(Plugin, DashedArgumentsAfterTheConfigurationPathArePaths) {
  testsupport::TempDir dir;
  // The first argument is a plain path, and from there on a leading dash no longer makes a flag:
  // -x.log is taken as the log file. It is a relative name, so the file appears in the working
  // directory.
  const auto result = RunIn(dir, Request("/nowhere", "dash"), {dir.File("cfg.json"), "-x.log"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0U) << result.out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("-x.log")));
}

// Started without standard input or output, the program must not take the
// log for them: no answer bytes may land in the log, and the log must not
// be read as the request.
TEST(Plugin, ClosedStandardDescriptorsStayAwayFromTheLog) {
#ifdef ASSET_TEST_EMULATOR
  // GTEST_SKIP returns from the test at once, so in an emulator build nothing below it runs.
  GTEST_SKIP() << "the emulator opens files of its own on the free descriptors";
#endif
  struct Case {
    std::string name;
    int closed;
  };
  // POSIX hands out the lowest free descriptor on open. With 0 closed, the next file the program
  // opens, such as its log, would become its standard input, and with 1 closed it would become its
  // standard output.
  const Case cases[] = {{"no standard input", 0}, {"no standard output", 1}};
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const std::string program = testsupport::LinkPlugin(dir.Path().string());
    // An earlier log holding a request the program could mistake for its own.
    const std::string logPath = dir.File("asset_agent_plugin.log");
    testsupport::WriteFile(logPath, Request("/nowhere", "from-log"));
    ProcessOptions options;
    options.input = Request("/nowhere", "from-stdin");
    options.workingDirectory = dir.Path().string();
    options.closedDescriptors = {c.closed};
    const auto result = RunProcess(testsupport::PluginCommand(program), options);
    EXPECT_EQ(result.exitStatus, 0) << c.name;
    const std::string log = testsupport::ReadFile(logPath);
    // The blank after the version matters. The planted request line ends in HTTP/1.1 followed
    // directly by a line break and does not match, whereas the status line of an answer, such as
    // "HTTP/1.1 404 Not Found", would.
    EXPECT_EQ(log.find("HTTP/1.1 "), std::string::npos) << c.name << ": " << log;
    // Log lines carry the request id between blanks. In the planted request the id is followed by
    // a line break, so a match can only come from a line logged while that request was being
    // handled.
    EXPECT_EQ(log.find(" from-log "), std::string::npos) << c.name << ": the log was read as the request: " << log;
    // Without standard input the program must behave as it does on empty input. In the other case
    // there is no standard output to look at, so the log checks above are all that can be done.
    if (c.closed == 0) {
      EXPECT_EQ(result.out.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0U) << c.name << ": " << result.out;
      EXPECT_NE(result.out.find("EOF"), std::string::npos) << c.name << ": " << result.out;
    }
  }
}

TEST(Plugin, LogsBesideTheProgramInTheTextFormat) {
  testsupport::TempDir dir;
  const auto result = RunIn(dir, Request("/nowhere", "log-1"));
  ASSERT_EQ(result.exitStatus, 0);
  const std::string log = testsupport::ReadFile(dir.File("asset_agent_plugin.log"));
  // The pattern fixes the order of the fields and the blanks between them, among them the
  // microseconds, the source position as directory/file:line and the three blanks after INFO. The
  // host name and the position are matched loosely because they depend on the machine and the
  // code.
  const std::regex starting(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \S+ ASSET-PLUGIN asset-plugin [^ /]+/[^ /]+:\d+: INFO   Starting ASSET-PLUGIN\n)");
  EXPECT_TRUE(std::regex_search(log, starting)) << log;
  // The failed exchange is logged twice with its code, under the request id.
  const std::regex failed(
      R"( log-1 \S+: ERROR  Unable to fetch Data Error retrieving asset data ErrInvalidPluginPath\n)");
  // The distance between a regex iterator and the end iterator is the number of matches, so this
  // asks for exactly two lines, not for at least one.
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), failed), std::sregex_iterator()), 2) << log;
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("asset_agent_plugin.log").c_str(), &info), 0);
  // Masking with 0777 drops the file type bits and leaves the permissions: the owner may read and
  // write, and nobody else has access.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST(Plugin, ThirdArgumentIsTheLogFileAndSecondTheConfiguration) {
  testsupport::TempDir dir;
  // Only the etc directory is made here. The logs directory is left out on purpose of the setup,
  // so the program has to create it before it can open logs/plugin.log.
  std::filesystem::create_directory(dir.Path() / "etc");
  testsupport::WriteFile(dir.File("etc/asset_agent_plugin_cfg.json"), R"({"pluginPath": {"drive": "/custom/drive"}})");
  const auto result = RunIn(dir, Request("/asset/configuration", "cfg"),
                            {dir.File("etc/asset_agent_plugin_cfg.json"), dir.File("logs/plugin.log")});
  EXPECT_EQ(result.exitStatus, 0);
  // The default configuration route still exists beside the configured one:
  // it refuses the empty update instead of answering 404.
  EXPECT_EQ(result.out.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0U) << result.out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("logs/plugin.log")));
  // Naming a log file replaces the default one; the program must not leave a second log beside
  // itself.
  EXPECT_FALSE(std::filesystem::exists(dir.File("asset_agent_plugin.log")));
}

TEST(Plugin, BrokenConfigurationFallsBackToDefaultsAndStaysOnDisk) {
  testsupport::TempDir dir;
  // One value has the wrong type, a word where a number belongs, and the rest is valid. The file
  // is dropped as a whole, so the well-formed path /x is not taken over either and the request for
  // it ends in the unknown path error.
  const std::string broken = R"({"minIntervalToInvokeFullAsset": "soon", "pluginPath": {"assetCollection": "/x"}})";
  testsupport::WriteFile(dir.File("asset_agent_plugin_cfg.json"), broken);
  const auto result = RunIn(dir, Request("/x", "broken"));
  EXPECT_NE(result.out.find("ErrInvalidPluginPath"), std::string::npos) << "the configured path must not be used";
  EXPECT_EQ(testsupport::ReadFile(dir.File("asset_agent_plugin_cfg.json")), broken);
}

TEST(Plugin, FullLogIsRotatedCompressedAndPruned) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("asset_agent_plugin_cfg.json"),
                         R"({"maxLogFileSizeInMB": 1, "oldLogFileToKeep": 2})");
  // A log just under one megabyte, three rotated copies from the last
  // days and one older than the 30 days rotated logs are kept.
  testsupport::WriteFile(dir.File("asset_agent_plugin.log"), std::string(1048576 - 10, 'x'));
  std::vector<std::string> older;
  // From oldest to newest, so older[3] is the copy from yesterday that the check below expects to
  // survive. Together with the copy made by this run there are five candidates for two places.
  for (const int daysAgo : {40, 3, 2, 1}) {
    const std::time_t when = std::time(nullptr) - daysAgo * 86400;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char name[80];
    // The result has 49 characters, which fits the buffer with its closing zero. The date fields
    // run from year to second with fixed widths, so sorting the names as text also sorts them by
    // time.
    std::strftime(name, sizeof name, "asset_agent_plugin-%Y-%m-%dT%H-%M-%S.000.log.gz", &utc);
    older.emplace_back(name);
    testsupport::WriteFile(dir.File(name), "old");
  }
  const auto result = RunIn(dir, Request("/nowhere", "rotate"));
  ASSERT_EQ(result.exitStatus, 0);

  std::vector<std::string> rotated;
  // The prefix with its dash leaves out the current log, asset_agent_plugin.log, and the
  // configuration file. As the program has already ended, rotation, compression and pruning must
  // all have been finished before it exited.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("asset_agent_plugin-", 0) == 0) {
      rotated.push_back(name);
    }
  }
  std::sort(rotated.begin(), rotated.end());
  ASSERT_EQ(rotated.size(), 2U) << "only the newest MaxBackups rotated files remain";
  EXPECT_EQ(rotated[0], older[3]) << "the newest older copy is kept";
  const std::regex fresh(R"(asset_agent_plugin-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.\d{3}\.log\.gz)");
  EXPECT_TRUE(std::regex_match(rotated[1], fresh)) << rotated[1];
  // The gzip magic number.
  const std::string gz = testsupport::ReadFile(dir.File(rotated[1]));
  ASSERT_GE(gz.size(), 2U);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1fU);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8bU);
  // The old content must have moved into the rotated copy, leaving a current log that holds only
  // the lines of this run.
  EXPECT_LT(std::filesystem::file_size(dir.File("asset_agent_plugin.log")), 1048576U);
}

#ifdef ASSET_STATIC_BINARY
TEST(Plugin, ExecutableIsStaticallyLinked) {
  // A static executable has no program interpreter (PT_INTERP) header.
  std::ifstream in(testsupport::PluginBinary(), std::ios::binary);
  std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 64 bytes is the size of the larger, 64-bit ELF header, so the header fields read below lie
  // inside the file.
  ASSERT_GT(elf.size(), 64U);
  // The literal is split because a hex escape takes in all hex digits that follow. Written in one
  // piece, the E of ELF would be read as part of the escape.
  ASSERT_EQ(elf.substr(0, 4),
            "\x7f"
            "ELF");
  // Puts together a little-endian number, lowest byte first: the bytes 0x34 0x12 give 0x1234. The
  // cast to unsigned char keeps bytes from 0x80 up from being sign-extended, and at() throws if an
  // offset lies outside the file.
  auto read = [&](std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(elf.at(at + i))) << (8 * i);
    }
    return value;
  };
  // The fifth byte of an ELF file gives its class, 2 for 64-bit. The fields after the entry
  // address have other offsets and widths in the two classes, so each position is chosen by it.
  const bool is64 = elf[4] == 2;
  const std::uint64_t phoff = is64 ? read(0x20, 8) : read(0x1c, 4);
  const std::uint64_t phentsize = is64 ? read(0x36, 2) : read(0x2a, 2);
  const std::uint64_t phnum = is64 ? read(0x38, 2) : read(0x2c, 2);
  constexpr std::uint64_t kInterpreter = 3;
  for (std::uint64_t i = 0; i < phnum; ++i) {
    // The type is the first four-byte field of a program header in both classes, so one read
    // serves for 32-bit and 64-bit files.
    EXPECT_NE(read(phoff + i * phentsize, 4), kInterpreter) << "program header " << i << " names a loader";
  }
}
#endif

}  // namespace
