// End-to-end: the checksum rule of scheduled full inventories against a
// real status file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace {

// One finished run. The status has no line break at its end, so it can be compared with a plain
// string, and the whole output is kept beside it for checks on headers and body.
struct Answer {
  std::string status;  // the answer's status line
  std::string out;
};

// GoogleTest builds a new fixture for each test, so each starts with its own directory and an
// empty status. Within a test, the calls of Ask are separate processes that share only the files
// in that directory, and the status file is what carries the checksum and the time of the last
// report from one to the next.
class Reporting : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = testsupport::LinkPlugin(dir_.Path().string());
    // The interval has to outlast runs that follow each other directly, because the tests count on
    // a second request still falling inside it.
    testsupport::WriteFile(Config(), R"({"validateChecksumForFullAsset": true, "minIntervalToInvokeFullAsset": 60})");
    // A status file exists, so no read waits to retry.
    testsupport::WriteFile(Status(), "{}\n");
  }

  std::string Config() const { return dir_.File("asset_agent_plugin_cfg.json"); }
  std::string Status() const { return dir_.File("asset_agent_plugin_status.json"); }
  // Parses the file anew on each call, since every run may rewrite it. A file that is not valid
  // JSON throws and so fails the test.
  nlohmann::json StatusJson() const { return nlohmann::json::parse(testsupport::ReadFile(Status())); }

  Answer Ask(const std::string& path, const std::string& initiatedBy, const std::string& body = "") {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: h\r\nX-Request-Id: e2e\r\n";
    // An empty initiator leaves the header out altogether, which is not the same request as one
    // with an empty value.
    if (!initiatedBy.empty()) {
      request += "Initiated-By: " + initiatedBy + "\r\n";
    }
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    testsupport::ProcessOptions options;
    options.input = request;
    options.workingDirectory = dir_.Path().string();
    auto argv = testsupport::PluginCommand(program_);
    argv.push_back(Config());
    const auto result = testsupport::RunProcess(argv, options);
    // An EXPECT, because the fatal ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(result.exitStatus, 0);
    return {result.out.substr(0, result.out.find("\r\n")), result.out};
  }

  testsupport::TempDir dir_;
  std::string program_;
};

TEST_F(Reporting, UnchangedScheduledInventoryInsideTheIntervalIsRefused) {
  const Answer first = Ask("/asset", "CRON-SCHEDULER");
  ASSERT_EQ(first.status, "HTTP/1.1 200 OK") << first.out;
  EXPECT_EQ(testsupport::SchemaViolations(testsupport::AnswerBody(first.out), "asset-collection.schema.json"), "");
  const nlohmann::json stored = StatusJson();
  ASSERT_TRUE(stored.contains("fullAssetMD5"));
  ASSERT_TRUE(stored.contains("lastAssetInvocation"));
  // An MD5 checksum has 128 bits, which makes 32 hex digits.
  EXPECT_EQ(stored["fullAssetMD5"].get<std::string>().size(), 32U);

  const std::string before = testsupport::ReadFile(Status());
  const Answer second = Ask("/asset", "CRON-SCHEDULER");
  // The refusal takes the form of an error answer, with a code and a text body, although its
  // status is 204.
  EXPECT_EQ(second.out,
            "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Type: text/plain\r\nX-Request-Id: e2e\r\n"
            "Zentravox-Plugin-Error-Code: noChangeInAssetData\r\n\r\nnoChangeInAssetData");
  // The time of the last report must not move either. If a refused run renewed it, frequent
  // requests would keep pushing the end of the interval away.
  EXPECT_EQ(testsupport::ReadFile(Status()), before) << "a refused run changes nothing";
}

TEST_F(Reporting, ReportedAgainAfterTheIntervalOrWhenAskedTo) {
  ASSERT_EQ(Ask("/asset", "CRON-SCHEDULER").status, "HTTP/1.1 200 OK");
  nlohmann::json stored = StatusJson();
  // Moving the stored time far into the past ends the interval without waiting. The checksum stays
  // as it was, so only the elapsed time can be the reason for the report.
  stored["lastAssetInvocation"] = "2020-01-01T00:00:00Z";
  stored["keep"] = "other keys survive";
  testsupport::WriteFile(Status(), stored.dump());
  EXPECT_EQ(Ask("/asset", "CRON-SCHEDULER").status, "HTTP/1.1 200 OK") << "the interval has passed";
  const nlohmann::json after = StatusJson();
  EXPECT_NE(after["lastAssetInvocation"], "2020-01-01T00:00:00Z");
  EXPECT_EQ(after["keep"], "other keys survive");

  // {"regIDChangeMappingReq":true} in base64: reported inside the interval.
  EXPECT_EQ(Ask("/asset", "CRON-SCHEDULER", "eyJyZWdJRENoYW5nZU1hcHBpbmdSZXEiOnRydWV9").status, "HTTP/1.1 200 OK");
}

TEST_F(Reporting, OnlyScheduledRequestsForTheLiteralPathAreChecked) {
  ASSERT_EQ(Ask("/asset", "CRON-SCHEDULER").status, "HTTP/1.1 200 OK");
  const std::string md5 = StatusJson()["fullAssetMD5"];
  // Three near misses: no initiator, the initiator in lower case, and a query after the path. Each
  // comes while a checksum is stored and the interval runs, so a request that was checked against
  // unchanged data would get a 204.
  EXPECT_EQ(Ask("/asset", "").status, "HTTP/1.1 200 OK");
  EXPECT_EQ(Ask("/asset", "cron-scheduler").status, "HTTP/1.1 200 OK");
  EXPECT_EQ(Ask("/asset?x=1", "CRON-SCHEDULER").status, "HTTP/1.1 200 OK");
  EXPECT_EQ(StatusJson()["fullAssetMD5"], md5) << "unchecked requests store no checksum";
}

TEST_F(Reporting, FullInventoryAnswerCarriesTheEnvelope) {
  const Answer run = Ask("/asset", "");
  ASSERT_EQ(run.status, "HTTP/1.1 200 OK") << run.out;
  // The leading line break ties the match to the start of a header line, so the name cannot be
  // found inside another header.
  EXPECT_NE(run.out.find("\r\nContent-Type: text/json\r\n"), std::string::npos);
  EXPECT_NE(run.out.find("\r\nZentravox-Plugin-Broker-Path: /asset\r\n"), std::string::npos);
  EXPECT_NE(run.out.find("\r\nZentravox-Plugin-Persist-Data: true\r\n"), std::string::npos);
  const std::string body = run.out.substr(run.out.find("\r\n\r\n") + 4);
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), '\n');
  const nlohmann::json answer = nlohmann::json::parse(body);
  EXPECT_EQ(answer["createdBy"], "/agent/plugin/asset");
  EXPECT_EQ(answer["type"], "assetCollection");
  EXPECT_EQ(answer["name"], "asset");
  EXPECT_EQ(answer["resourceType"], "Server");
  EXPECT_EQ(answer["rolesFeatures"], nlohmann::json::array());
  for (const char* key : {"system", "os", "raidController", "power", "bluetooth", "diagnostic"}) {
    EXPECT_TRUE(answer[key].is_object()) << key;
  }
  // The test machine may be real or virtual, so both values are accepted; what is fixed is how the
  // two fields go together, with Virtual giving Guest and Physical giving Physical.
  EXPECT_TRUE(answer["subResourceType"] == "Physical" || answer["subResourceType"] == "Virtual");
  EXPECT_EQ(answer["virtualType"], answer["subResourceType"] == "Virtual" ? "Guest" : "Physical");
}

}  // namespace
