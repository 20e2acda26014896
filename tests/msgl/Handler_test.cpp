/*
 * Drives the asset handler from request to response and checks what each run leaves behind: the
 * response or error, the status file, the waits and the ERROR lines. SampleCollection supplies the
 * inventory, RequestSpec describes a request, and HandleAssetTest turns a spec into a HandleAsset
 * call. SampleMD5 runs the normalising code over a fresh sample, so a test can store a matching
 * checksum and expect a refusal, or change one condition and expect a report. Status,
 * configuration and collection must be set before Run, and they carry over between the cases of
 * one test.
 */
#include <cmath>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "common/clar/ServiceInit.h"
#include "common/clar/TransactionId.h"
#include "common/runtime/logger/Logger.h"
#include "dal/ConfigDal.h"
#include "msgl/Encoding.h"
#include "msgl/HandlerFixture.h"
#include "msgl/ProcessAsset.h"
#include "msgl/Reporting.h"
#include "services/ConfigServiceImpl.h"
#include "support/TestSupport.h"

namespace plugin::msgl {
namespace {

using asset::AssetCollection;
using handlertest::BodyOf;
using handlertest::kNow;
using handlertest::kNowText;
using handlertest::LogLine;
using namespace std::chrono_literals;

// Gives a time the stated minutes before kNow, written one hour ahead of UTC. 59.9 becomes 3594
// seconds, with llround absorbing a product that falls just beside the whole number. A negative
// argument gives a time ahead of kNow.
std::string MinutesAgo(double minutes) {
  const std::int64_t seconds = std::llround(minutes * 60);
  return plugin::Time(kNow.UnixSeconds() - seconds, 0, 3600).FormatRFC3339();
}

AssetCollection SampleCollection() {
  AssetCollection c;
  c.CreateTimeUTC = plugin::Time(1'700'000'000, 123, 0);
  c.FriendlyName = "host-1";
  auto& adapter = c.Networks.emplace_back();
  adapter.Product = "eth";
  adapter.IPv4List = {"10.0.0.9", "10.0.0.10"};
  adapter.IPv4 = "10.0.0.9";
  adapter.DhcpLeaseExpires = plugin::Time(1'700'003'600, 0, 0);
  c.InstalledSoftwares.emplace_back().Name = "bash";
  c.InstalledSoftwares.emplace_back().Name = "agent";
  c.Services.emplace_back().Name = "sshd";
  return c;
}

// A scheduled full-inventory request unless changed.
struct RequestSpec {
  std::string path = "/asset";
  std::vector<std::string> initiatedBy = {"CRON-SCHEDULER"};
  std::string body;
  std::vector<std::string> requestIds = {"req-1"};

  // The setters return a changed copy, so calls can be chained on a temporary and a spec kept in a
  // case table stays as it was.
  RequestSpec Path(std::string value) const { return With(&RequestSpec::path, std::move(value)); }
  RequestSpec InitiatedBy(std::vector<std::string> values) const {
    return With(&RequestSpec::initiatedBy, std::move(values));
  }
  RequestSpec Body(std::string value) const { return With(&RequestSpec::body, std::move(value)); }
  RequestSpec RequestIds(std::vector<std::string> values) const {
    return With(&RequestSpec::requestIds, std::move(values));
  }

 private:
  template <class T>
  RequestSpec With(T RequestSpec::*field, T value) const {
    RequestSpec copy = *this;
    copy.*field = std::move(value);
    return copy;
  }
};

class HandleAssetTest : public handlertest::HandlerTest {
 protected:
  // With these values a scheduled request for /asset is refused while the stored checksum matches
  // and fewer than 60 minutes have passed. A test that needs other rules changes config_ before
  // Run.
  HandleAssetTest() {
    deps_.collection = SampleCollection();
    config_->PluginPath.AssetCollection = "/asset";
    config_->URLSuffix = {{"assetCollection", "/broker/asset"}};
    config_->ValidateChecksumForFullAsset = true;
    config_->MinIntervalToInvokeFullAsset = 60;
    config_->IgnoreSoftwares = {"agent"};
  }

  // The checksum the handler computes for the sample collection.
  [[nodiscard]] std::string SampleMD5() const {
    // processAssetData sorts the address lists of its argument, and its result reads the packages
    // from that argument, so it needs a private, named collection that outlives the hash call.
    AssetCollection collection = SampleCollection();
    return GetMD5OnData(processAssetData(collection, config_->IgnoreSoftwares, *log_));
  }

  model::HandleResult Run(const RequestSpec& spec = RequestSpec()) {
    model::Request request;
    request.Path = spec.path;
    // An empty list sends no header at all, which is not the same as a header with an empty value.
    if (!spec.initiatedBy.empty()) {
      request.headers.SetKeyValues("Initiated-By", spec.initiatedBy);
    }
    if (!spec.requestIds.empty()) {
      request.headers.SetKeyValues("X-Request-Id", spec.requestIds);
    }
    request.Body = std::make_shared<StringReader>(spec.body);
    return Handler()->HandleAsset(request);
  }
};

TEST_F(HandleAssetTest, AnswersWithTheCollectionAsCollectedAndTheFullAssetHeaders) {
  // Of the two request ids sent, the first alone comes back in the header and in TransactionID.
  const model::HandleResult result = Run(RequestSpec().RequestIds({"req-1", "req-2"}));
  ASSERT_FALSE(result.err) << result.err.Detailed();
  ASSERT_TRUE(result.response);
  const protocol::Response& response = *result.response;
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.headers.All(), (std::map<std::string, std::vector<std::string>>{
                                        {"Content-Type", {"text/json"}},
                                        {"X-Request-Id", {"req-1"}},
                                        {"Zentravox-Plugin-Broker-Path", {"/broker/asset"}},
                                        {"Zentravox-Plugin-Persist-Data", {"true"}},
                                    }));
  EXPECT_EQ(response.TransactionID, "req-1");
  EXPECT_EQ(handlertest::FakeAssetService::lastTransactionID, "req-1") << "the collection runs under the request id";

  // Everything the checksum leaves out is still reported; only the address
  // lists come back sorted.
  AssetCollection want = SampleCollection();
  want.Networks[0].IPv4List = {"10.0.0.10", "10.0.0.9"};
  EXPECT_EQ(BodyOf(result), MarshalJSON(want).value);
}

TEST_F(HandleAssetTest, WithoutABrokerPathEntryTheHeaderIsLeftOut) {
  config_->URLSuffix.clear();
  // The request carries no X-Request-Id here, yet the response still has that header, with a
  // single empty value.
  const model::HandleResult result = Run(RequestSpec().RequestIds({}));
  ASSERT_TRUE(result.response);
  EXPECT_FALSE(result.response->headers.Has("Zentravox-Plugin-Broker-Path"));
  EXPECT_EQ(result.response->headers.GetKeyValues("X-Request-Id"), std::vector<std::string>{""});
}

// Each case stores the matching checksum and a report one minute old, so the rule refuses wherever
// it applies. It needs the setting turned on, CRON-SCHEDULER in exact case as the first
// Initiated-By value, and exactly /asset as the path, whatever route is configured.
TEST_F(HandleAssetTest, ChecksumRuleAppliesOnlyToTheSchedulerAtTheLiteralPath) {
  struct Case {
    std::string name;
    bool validate;
    std::string route;
    RequestSpec request;
    bool wantRefused;
  };
  const Case cases[] = {
      {"scheduled at /asset", true, "/asset", RequestSpec(), true},
      {"rule turned off", false, "/asset", {}, false},
      {"no Initiated-By", true, "/asset", RequestSpec().InitiatedBy({}), false},
      {"other letter case", true, "/asset", RequestSpec().InitiatedBy({"cron-scheduler"}), false},
      {"scheduler only as second value", true, "/asset", RequestSpec().InitiatedBy({"USER", "CRON-SCHEDULER"}), false},
      {"query string", true, "/asset", RequestSpec().Path("/asset?full=1"), false},
      {"route configured elsewhere", true, "/inventory", RequestSpec().Path("/inventory"), false},
  };
  for (const auto& c : cases) {
    config_->ValidateChecksumForFullAsset = c.validate;
    config_->PluginPath.AssetCollection = c.route;
    const std::string before = model::GenericMap{
        {"fullAssetMD5", SampleMD5()},
        {"lastAssetInvocation", MinutesAgo(1)},
        {"other", "kept"}}.dump();
    testsupport::WriteFile(StatusPath(), before);

    const model::HandleResult result = Run(c.request);

    if (c.wantRefused) {
      EXPECT_FALSE(result.response) << c.name;
      EXPECT_EQ(result.err.Text(), "noChangeInAssetData") << c.name;
      EXPECT_EQ(testsupport::ReadFile(StatusPath()), before) << c.name;
      continue;
    }
    ASSERT_TRUE(result.response) << c.name << ": " << result.err.Text();
    EXPECT_EQ(result.response->Status, 200) << c.name;
    // The checksum was already the matching one, so this shows that the time moved to kNow and the
    // unrelated key survived the update.
    EXPECT_EQ(Status(),
              (model::GenericMap{{"fullAssetMD5", SampleMD5()}, {"lastAssetInvocation", kNowText}, {"other", "kept"}}))
        << c.name;
  }
}

TEST_F(HandleAssetTest, RuleTurnedOffStoresNoChecksum) {
  config_->ValidateChecksumForFullAsset = false;
  WriteStatus({{"lastAssetInvocation", MinutesAgo(1)}});
  ASSERT_TRUE(Run().response);
  EXPECT_EQ(Status(), (model::GenericMap{{"lastAssetInvocation", kNowText}}));
}

TEST_F(HandleAssetTest, UnchangedInventoryWaitsForTheInterval) {
  struct Case {
    std::string name;
    std::int64_t interval;
    model::GenericMap status;  // fullAssetMD5 holds the sample's checksum unless set
    bool wantRefused;
  };
  // A refusal takes a matching checksum and fewer elapsed minutes than the interval: 59.9 of 60
  // refuses, 60 of 60 reports. A stored time ahead of kNow gives negative minutes, and -1 is below
  // 0, so even interval 0 refuses. A missing or unreadable time leads to a report.
  const Case cases[] = {
      {"59.9 minutes of 60", 60, {{"lastAssetInvocation", MinutesAgo(59.9)}}, true},
      {"60 minutes of 60", 60, {{"lastAssetInvocation", MinutesAgo(60)}}, false},
      {"interval 0", 0, {{"lastAssetInvocation", kNowText}}, false},
      {"stored time ahead, interval 0", 0, {{"lastAssetInvocation", MinutesAgo(-1)}}, true},
      {"stored time ahead by less than it has to pass", 60, {{"lastAssetInvocation", MinutesAgo(-30)}}, true},
      {"never reported", 60, model::GenericMap::object(), false},
      {"time not RFC 3339", 60, {{"lastAssetInvocation", "2023-11-14 23:00:00"}}, false},
      {"checksum changed",
       60,
       {{"lastAssetInvocation", MinutesAgo(1)}, {"fullAssetMD5", "00000000000000000000000000000000"}},
       false},
      {"checksum of another kind", 60, {{"lastAssetInvocation", MinutesAgo(1)}, {"fullAssetMD5", 1.0}}, false},
  };
  for (const auto& c : cases) {
    config_->MinIntervalToInvokeFullAsset = c.interval;
    model::GenericMap status = c.status;
    // Cases with a checksum of their own keep it; the others get the matching one, so that time
    // and interval decide.
    if (!status.contains("fullAssetMD5")) {
      status["fullAssetMD5"] = SampleMD5();
    }
    WriteStatus(status);
    const std::string before = testsupport::ReadFile(StatusPath());

    const model::HandleResult result = Run();

    if (c.wantRefused) {
      EXPECT_FALSE(result.response) << c.name;
      EXPECT_EQ(result.err.Text(), "noChangeInAssetData") << c.name;
      EXPECT_EQ(testsupport::ReadFile(StatusPath()), before) << c.name << ": a refusal writes nothing";
      continue;
    }
    ASSERT_TRUE(result.response) << c.name << ": " << result.err.Text();
    EXPECT_FALSE(result.err) << c.name;
    EXPECT_EQ(Status(), (model::GenericMap{{"fullAssetMD5", SampleMD5()}, {"lastAssetInvocation", kNowText}}))
        << c.name;
  }
  EXPECT_TRUE(waits_.empty()) << "a readable status file needs no retry";
}

// The stored checksum matches and the last report is one minute old, so without the flag the
// request is refused, and a response proves that the flag overrode the rule. A body that cannot be
// decoded gives no report and logs one ERROR line.
TEST_F(HandleAssetTest, RegistrationFlagInTheBody) {
  struct Case {
    std::string name;
    std::string body;
    bool wantReported;
    std::string wantDecodeError;  // empty: nothing logged
  };
  std::string flagWithLineEnds = protocol::Base64Encode(R"({"regIDChangeMappingReq":true})");
  // The encoded text has 40 characters and 16 is a multiple of four, so the CR LF falls between
  // two groups; a final LF follows the last one.
  flagWithLineEnds.insert(16, "\r\n");
  flagWithLineEnds += "\n";
  const Case cases[] = {
      {"flag set", protocol::Base64Encode(R"({"regIDChangeMappingReq":true})"), true, ""},
      {"flag set, line ends in the text", flagWithLineEnds, true, ""},
      {"flag set, text after the object", protocol::Base64Encode(R"({"regIDChangeMappingReq":true} trailing)"), true,
       ""},
      {"flag cleared", protocol::Base64Encode(R"({"regIDChangeMappingReq":false})"), false, ""},
      {"no body", "", false, ""},
      {"not base64", "{\"regIDChangeMappingReq\":true}", false,
       "decodeerror error illegal base64 data at input byte 0"},
      {"base64 of no JSON", protocol::Base64Encode("yes please"), false, "decodeerror error JSONFailedToDeserialize"},
      {"flag of the wrong type", protocol::Base64Encode(R"({"regIDChangeMappingReq":"true"})"), false,
       "decodeerror error JSONFailedToDeserialize"},
  };
  for (const auto& c : cases) {
    WriteStatus({{"fullAssetMD5", SampleMD5()}, {"lastAssetInvocation", MinutesAgo(1)}});
    // The log grows across the cases, so a case is judged by the lines it adds.
    const std::size_t errorsBefore = LogLines("ERROR").size();

    const model::HandleResult result = Run(RequestSpec().Body(c.body));

    EXPECT_EQ(result.response != nullptr, c.wantReported) << c.name << ": " << result.err.Text();
    if (c.wantReported) {
      EXPECT_EQ(Status()["lastAssetInvocation"], kNowText) << c.name;
      EXPECT_EQ(Status()["fullAssetMD5"], SampleMD5()) << c.name;
    }
    const std::vector<LogLine> errors = LogLines("ERROR");
    if (c.wantDecodeError.empty()) {
      EXPECT_EQ(errors.size(), errorsBefore) << c.name;
      continue;
    }
    ASSERT_EQ(errors.size(), errorsBefore + 1) << c.name;
    // The expected id is "test", not the req-1 that the request carries.
    EXPECT_EQ(errors.back().txn, "test") << c.name;
    EXPECT_EQ(errors.back().message.substr(0, c.wantDecodeError.size()), c.wantDecodeError) << c.name;
  }
}

TEST_F(HandleAssetTest, IgnoredPackagesDoNotCountButAreReported) {
  WriteStatus({{"fullAssetMD5", SampleMD5()}, {"lastAssetInvocation", MinutesAgo(1)}});
  deps_.collection->InstalledSoftwares[1].Version = "2.0";  // "agent" is ignored
  EXPECT_EQ(Run().err.Text(), "noChangeInAssetData");

  deps_.collection->InstalledSoftwares[0].Version = "5.3";
  const model::HandleResult result = Run();
  ASSERT_TRUE(result.response) << result.err.Text();
  EXPECT_NE(BodyOf(result).find(R"("name": "agent")"), std::string::npos);
  // SampleMD5 hashes an unchanged sample, so a different stored value shows that the new bash
  // version reached the checksum.
  EXPECT_NE(Status()["fullAssetMD5"], SampleMD5());
}

// A missing file costs one wait of 2000 ms at the first read. With the rule on, the checksum
// update meets the same missing file and waits once more. Storing the time adds no wait in either
// case.
TEST_F(HandleAssetTest, MissingStatusFileIsRetriedOnceThenCreated) {
  struct Case {
    std::string name;
    bool validate;
    std::vector<std::chrono::milliseconds> wantWaits;
    model::GenericMap wantStatus;
  };
  const Case cases[] = {
      {"rule off: the first read waits", false, {2000ms}, {{"lastAssetInvocation", kNowText}}},
      {"rule on: the checksum update waits too",
       true,
       {2000ms, 2000ms},
       {{"fullAssetMD5", SampleMD5()}, {"lastAssetInvocation", kNowText}}},
  };
  for (const auto& c : cases) {
    // An earlier case has created the file; when there is none, remove returns false and does not
    // throw.
    std::filesystem::remove(StatusPath());
    waits_.clear();
    config_->ValidateChecksumForFullAsset = c.validate;

    const model::HandleResult result = Run();

    ASSERT_TRUE(result.response) << c.name << ": " << result.err.Text();
    EXPECT_EQ(waits_, c.wantWaits) << c.name;
    EXPECT_EQ(Status(), c.wantStatus) << c.name;
  }
  // Counted over both cases: the first read waits without an ERROR line, so the single line comes
  // from the checksum update.
  const std::vector<LogLine> errors = LogLines("ERROR");
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].txn, clar::CurrentTransactionID());
  EXPECT_EQ(errors[0].message.rfind("config update failed retry after 2 seconds ,dataKey fullAssetMD5 Error ::, ", 0),
            0U)
      << errors[0].message;
}

TEST_F(HandleAssetTest, UnwritableStatusFileStillReports) {
  // A directory at this path can be neither read nor written as a file, so the retries fail as
  // well.
  std::filesystem::create_directory(StatusPath());
  const model::HandleResult result = Run();
  ASSERT_TRUE(result.response) << result.err.Text();
  EXPECT_EQ(result.response->Status, 200);
  EXPECT_FALSE(result.err);
  EXPECT_EQ(waits_.size(), 2U);

  std::vector<std::string> codes;
  for (const auto& line : LogLines("ERROR")) {
    // Keeps the part before the error text. If the marker is absent, find returns npos and the
    // whole message is kept.
    codes.push_back(line.message.substr(0, line.message.find(" Error ::")));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"config update failed retry after 2 seconds ,dataKey fullAssetMD5",
                                             "config update failed ", "config update failed fullAssetMD5"}));
}

TEST_F(HandleAssetTest, CollectionFailureIsReturnedAndNothingIsWritten) {
  deps_.collection.reset();
  deps_.collectErr = MakeError("collector down");
  // No checksum is stored, so the interval rule has no ground to refuse and the error must come
  // from the collector.
  WriteStatus({{"lastAssetInvocation", MinutesAgo(1)}});
  const std::string before = testsupport::ReadFile(StatusPath());

  const model::HandleResult result = Run();

  EXPECT_FALSE(result.response);
  EXPECT_EQ(result.err.Text(), "collector down");
  EXPECT_EQ(testsupport::ReadFile(StatusPath()), before);
}

TEST_F(HandleAssetTest, CollectionErrorBesideACollectionIsNotAFailure) {
  // The collection stays set beside this error, so it is reported and the error is not passed on.
  deps_.collectErr = MakeError("one collector failed");
  const model::HandleResult result = Run();
  ASSERT_TRUE(result.response);
  EXPECT_FALSE(result.err);
}

}  // namespace
}  // namespace plugin::msgl
