/*
 * Lets a test decide what a processAsset handler sees and look at what it did. The test fills the
 * public members of Deps; whenever the handler asks for a service, Deps builds a fake from a copy
 * of them, so they have to be set before the request. Configuration and status go through the real
 * service and data layer into files of a temporary folder. Log text collects in a StringWriter and
 * is split back into records by LogLines, while waits end up in a list.
 */
#pragma once

// What the handler tests share: fake services, a configuration service
// over files in a temporary folder, a logger whose records can be read
// back, and handlers whose waits and clock are under the test's control.

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clar/ServiceInit.h"
#include "common/runtime/logger/Logger.h"
#include "dal/ConfigDal.h"
#include "msgl/ProcessAsset.h"
#include "services/ConfigServiceImpl.h"
#include "support/TestSupport.h"

namespace plugin::msgl::handlertest {

using asset::AssetCollection;

// Hands out a fresh copy of one collection, or no collection and an error.
class FakeAssetService final : public model::AssetService {
 public:
  FakeAssetService(std::optional<AssetCollection> collection, Error err,
                   std::vector<asset::AssetAntiVirus> antiviruses = {})
      : collection_(std::move(collection)), err_(std::move(err)), antiviruses_(std::move(antiviruses)) {}
  Result<std::shared_ptr<AssetCollection>> Process(const model::AssetContext& ctx) override {
    lastTransactionID = ctx.TransactionID;
    if (!collection_) {
      return {nullptr, err_};
    }
    // The error is passed along with the collection too, so a test can set both and get a partial
    // result.
    return {std::make_shared<AssetCollection>(*collection_), err_};
  }
  Result<std::vector<asset::AssetAntiVirus>> ProcessAntivirusData() override { return {antiviruses_, nullptr}; }

  // Static because the fake is created inside GetAssetService and owned by the handler's side,
  // where a test cannot reach it. The value outlives a test, so it should be read only after a
  // request of the same test.
  inline static std::string lastTransactionID;

 private:
  std::optional<AssetCollection> collection_;
  Error err_;
  std::vector<asset::AssetAntiVirus> antiviruses_;
};

// What the fake category service answers, category by category.
struct Categories {
  // A category left untouched answers an empty list without an error, so a test sets only the ones
  // it is about.
  Result<std::vector<asset::AssetDrive>> drives;
  Result<std::vector<asset::InstalledSoftware>> software;
  Result<std::vector<asset::AssetNetwork>> networks;
  Result<std::vector<asset::Service>> services;
  Result<std::vector<asset::Share>> shares;
  Result<std::vector<resourceModel::useraccount::Info>> userDetails;
  Result<std::vector<asset::User>> users;
  // Thrown by Services when set.
  std::optional<std::string> servicesFault;
};

// Works on its own copy of the answers, taken at construction; later edits to Deps::categories
// show up in the next service and not in this one.
class FakeService final : public model::Service {
 public:
  explicit FakeService(Categories categories) : c_(std::move(categories)) {}
  Result<std::vector<asset::AssetDrive>> Drives() override { return c_.drives; }
  Result<std::vector<asset::InstalledSoftware>> InstalledSoftware() override { return c_.software; }
  Result<std::vector<asset::AssetNetwork>> Network() override { return c_.networks; }
  Result<std::vector<asset::Service>> Services() override {
    if (c_.servicesFault) {
      // Thrown and not returned, to reach the path where a route has to turn an exception into an
      // error.
      throw std::runtime_error(*c_.servicesFault);
    }
    return c_.services;
  }
  Result<std::vector<asset::Share>> Shares() override { return c_.shares; }
  Result<std::vector<resourceModel::useraccount::Info>> UserDetails() override { return c_.userDetails; }
  Result<std::vector<asset::User>> Users() override { return c_.users; }

 private:
  Categories c_;
};

// The handler's collaborators: the fake collection service and the real
// configuration service over a status file in a temporary folder.
class Deps final : public model::HandlerDependencies,
                   public model::ConfigServiceDependencies,
                   public model::ConfigDalDependencies {
 public:
  explicit Deps(std::string configPath) : init_(std::make_shared<clar::serviceInit>()) {
    // The configuration path is passed as the argument after the program name, the way a command
    // line would supply it, which leads the real configuration code to the temporary folder.
    init_->SetupOsArgs("asset_agent_plugin_cfg.json", "x.log", {"prog", std::move(configPath)}, 1, 2);
  }
  // Reader, writer, server and handler are null here: the tests call the handler's routes directly
  // and do not run a server loop.
  std::shared_ptr<Reader> GetReader() override { return nullptr; }
  std::shared_ptr<Writer> GetWriter() override { return nullptr; }
  std::unique_ptr<protocol::Server> GetServer(std::shared_ptr<Reader> /*r*/, std::shared_ptr<Writer> /*w*/) override {
    return nullptr;
  }
  std::shared_ptr<model::Handler> GetHandler(std::shared_ptr<const model::AssetPluginConfig> /*config*/) override {
    return nullptr;
  }
  std::unique_ptr<model::ConfigService> GetConfigService() override {
    // The real service gets this object as its own dependencies and asks it for the data layer in
    // turn, which is why Deps implements three interfaces. Deps must outlive the services it hands
    // out.
    return services::ConfigServiceFactoryImpl::GetConfigService(*this);
  }
  std::unique_ptr<model::AssetService> GetAssetService() override {
    return std::make_unique<FakeAssetService>(collection, collectErr, antiviruses);
  }
  std::unique_ptr<model::Service> GetService(
      const std::shared_ptr<const model::AssetPluginConfig>& /*config*/) override {
    return std::make_unique<FakeService>(categories);
  }
  std::shared_ptr<clar::ServiceInit> GetServiceInit() override { return init_; }
  std::unique_ptr<json::SerializerJSON> GetSerializerJSON() override { return json::GetSerializerJSON(); }
  std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() override { return json::GetDeserializerJSON(); }
  std::unique_ptr<model::ConfigDal> GetConfigDal() override { return dal::ConfigDalFactoryImpl::GetConfigDal(*this); }

  // Left empty, the asset service answers a null collection together with collectErr.
  std::optional<AssetCollection> collection;
  Error collectErr;
  Categories categories;
  std::vector<asset::AssetAntiVirus> antiviruses;

 private:
  std::shared_ptr<clar::ServiceInit> init_;
};

struct LogLine {
  std::string txn;
  std::string level;
  std::string message;
};

// 2023-11-14T23:13:20+01:00
inline const plugin::Time kNow(1'700'000'000, 0, 3600);
// Must be kept equal to kNow. The one hour offset is there so that local time and UTC, 22:13:20,
// give different texts.
inline const std::string kNowText = "2023-11-14T23:13:20+01:00";

// A temporary plugin folder, a configuration record, a readable log and
// handlers that record their waits instead of sleeping.
class HandlerTest : public ::testing::Test {
 protected:
  // deps_ is initialised from dir_, so dir_ has to stay declared before it. log_ and logOut_ are
  // declared later but are ready when this body runs.
  HandlerTest() : deps_(dir_.File("asset_agent_plugin_cfg.json")) {
    logger::Config logConfig;
    logConfig.Name = std::string("handler-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    logConfig.ServiceName = "SVC";
    // The lowest level lets the tests count TRACE records as well.
    logConfig.logLevel = logger::Levels::Trace();
    logConfig.destination = logger::Destinations::Memory();
    log_ = logger::Create(logConfig).value;
    log_->SetWriter(logOut_);
  }

  [[nodiscard]] std::unique_ptr<processAsset> Handler() {
    auto handler = std::make_unique<processAsset>(deps_, config_, log_);
    // The hooks are replaced before a route can run, so no test really waits. The lambda keeps a
    // pointer to the fixture, so a handler must not outlive its test.
    handler->sleep = [this](std::chrono::milliseconds d) { waits_.push_back(d); };
    handler->now = [] { return kNow; };
    return handler;
  }

  [[nodiscard]] std::string StatusPath() const { return dir_.File("asset_agent_plugin_status.json"); }
  void WriteStatus(const model::GenericMap& status) const { testsupport::WriteFile(StatusPath(), status.dump()); }
  [[nodiscard]] model::GenericMap Status() const {
    // With exceptions turned off, text that is not JSON gives a discarded value, for which
    // is_object() is false, instead of ending the test with a throw.
    return model::GenericMap::parse(testsupport::ReadFile(StatusPath()), nullptr, false);
  }

  // Splits a record at its service name. For a line ending in " SVC t1 x: INFO  done", the five
  // characters of " SVC " are skipped, "t1" is the transaction, "INFO" follows the first ": "
  // after it, and "done" is the message once the padding is passed over.
  [[nodiscard]] std::vector<LogLine> LogLines(const std::string& level) const {
    std::vector<LogLine> lines;
    std::istringstream in(logOut_->Data());
    for (std::string text; std::getline(in, text);) {
      const std::size_t service = text.find(" SVC ");
      if (service == std::string::npos) {
        // A multi-line value (an error with its stack) continues the record.
        if (!lines.empty()) {
          lines.back().message += "\n" + text;
        }
        continue;
      }
      const std::size_t txnEnd = text.find(' ', service + 5);
      const std::size_t levelStart = text.find(": ", txnEnd) + 2;
      const std::size_t levelEnd = text.find(' ', levelStart);
      LogLine line{text.substr(service + 5, txnEnd - service - 5), text.substr(levelStart, levelEnd - levelStart),
                   text.substr(text.find_first_not_of(' ', levelEnd))};
      lines.push_back(std::move(line));
    }
    // Filtering has to wait until the whole log is split. Dropping records earlier would attach
    // the continuation lines of, say, an INFO record to the ERROR record before it.
    std::erase_if(lines, [&](const LogLine& line) { return line.level != level; });
    return lines;
  }

  testsupport::TempDir dir_;
  Deps deps_;
  // Shared with the handlers, so tests adjust it before they make a request.
  std::shared_ptr<model::AssetPluginConfig> config_ = std::make_shared<model::AssetPluginConfig>();
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<StringWriter> logOut_ = std::make_shared<StringWriter>();
  // Grows over all handlers of a test, in the order of the waits.
  std::vector<std::chrono::milliseconds> waits_;
};

inline std::string BodyOf(const model::HandleResult& result) {
  if (!result.response || !result.response->Body) {
    // A marker instead of an empty text, so that a missing body and an empty one give different
    // failures.
    return "<no body>";
  }
  return ReadAll(*result.response->Body).value;
}

}  // namespace plugin::msgl::handlertest
