#pragma once

// A machine for collector tests: files come from a fixture tree, commands
// from a table of canned outputs (FakeEnv), the hypervisor report is fixed
// and log records are kept for inspection.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/procParser/Parser.h"
#include "common/runtime/logger/Logger.h"
#include "dal/core/MachineContext.h"
#include "support/FakeEnv.h"

namespace testsupport {

// The path of a fixture under tests/fixtures; an absolute path (a tree a
// test builds) is taken as it is.
inline std::string Fixture(const std::string& relative) {
  if (relative.starts_with('/')) {
    return relative;
  }
  return std::string(ASSET_TEST_FIXTURES) + "/" + relative;
}

// Keeps every record a logger writes.
class LogCapture final : public plugin::Writer {
 public:
  plugin::Error Write(std::string_view data) override {
    const std::lock_guard lock(mutex_);
    text_.append(data);
    return nullptr;
  }
  [[nodiscard]] std::string Text() const {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// A logger of its own (registered under `name` and a serial number) writing
// every record from Debug up into `capture`.
inline std::shared_ptr<plugin::logger::Log> CapturingLog(const std::string& name,
                                                         const std::shared_ptr<LogCapture>& capture) {
  static std::atomic<int> serial{0};
  plugin::logger::Config config;
  config.Name = name + "-" + std::to_string(++serial);
  config.destination = plugin::logger::Destinations::Discard();
  config.logLevel = plugin::logger::Levels::Debug();
  auto log = plugin::logger::Update(config).value;
  log->SetWriter(capture);
  return log;
}

// The hypervisor reports a machine can be given.
inline plugin::cpufeatures::HypervisorInfo NoHypervisor() {
  return {};
}
inline plugin::cpufeatures::HypervisorInfo KvmHypervisor() {
  return {true, "KVM"};
}

struct FakeMachine {
  std::shared_ptr<FakeEnv> env;
  std::shared_ptr<LogCapture> log = std::make_shared<LogCapture>();
  std::shared_ptr<plugin::dal::core::MachineContext> context = std::make_shared<plugin::dal::core::MachineContext>();

  // `fixture` is a folder under tests/fixtures ("sysinfo/dell-r6515").
  explicit FakeMachine(const std::string& fixture, const std::string& logName = "fake-machine")
      : env(std::make_shared<FakeEnv>(Fixture(fixture))) {
    context->Env = env;
    context->Files = env->Files();
    context->Parser = plugin::procParser::ParserFactory().GetParser();
    context->DetectHypervisor = &NoHypervisor;
    context->Log = CapturingLog(logName, log);
  }
};

}  // namespace testsupport
