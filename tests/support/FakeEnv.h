#pragma once

// An Env for collector tests: commands answer from a table of canned
// results keyed by their command line, files are read from a fixture tree.
// It is its own factory; every Env it hands out shares the same table.

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/env/Env.h"
#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"

namespace testsupport {

class FakeEnv final : public plugin::env::Env, public plugin::env::FactoryEnv {
 public:
  // Files are read from `fixtureRoot` ("/proc/meminfo" is
  // "<fixtureRoot>/proc/meminfo").
  explicit FakeEnv(const std::string& fixtureRoot)
      : state_(std::make_shared<State>()),
        fs_(std::make_shared<plugin::env::RootedFileSystem>(fixtureRoot, plugin::env::GetFileSystem())),
        files_(fs_) {}
  // Files are read through `files` (a tree a test wraps to watch or spoil).
  explicit FakeEnv(std::shared_ptr<const plugin::env::FileSystem> files)
      : state_(std::make_shared<State>()), fs_(std::move(files)), files_(fs_) {}

  // What ExecuteBash(commandLine) returns.
  void SetBash(const std::string& commandLine, std::string out, plugin::Error err = nullptr) {
    Set(commandLine, {std::move(out), std::move(err)});
  }
  // What GetCommandReader(program, args) returns: a reader over `out`, and
  // `err`. Keyed by the program and its arguments joined with blanks.
  void SetCommand(const std::string& program, const std::vector<std::string>& args, std::string out,
                  plugin::Error err = nullptr) {
    Set(CommandLine(program, args), {std::move(out), std::move(err)});
  }
  void SetExeDir(std::string dir) {
    std::lock_guard lock(state_->mu);
    state_->exeDir = std::move(dir);
  }

  // The time limit each command line was last run under, for those run
  // under one.
  [[nodiscard]] std::map<std::string, std::chrono::milliseconds> Limits() const {
    std::lock_guard lock(state_->mu);
    return state_->limits;
  }

  // Every command line asked for, in order.
  [[nodiscard]] std::vector<std::string> Calls() const {
    std::lock_guard lock(state_->mu);
    return state_->calls;
  }
  [[nodiscard]] std::shared_ptr<const plugin::env::FileSystem> Files() const { return fs_; }

  [[nodiscard]] std::unique_ptr<plugin::env::Env> GetEnv() override { return std::make_unique<FakeEnv>(*this); }

  // An uncanned command fails as a program that is not installed would.
  [[nodiscard]] plugin::Result<std::string> ExecuteBash(const std::string& command) override {
    Canned canned = Lookup(command);
    return {std::move(canned.out), canned.err};
  }
  [[nodiscard]] plugin::Result<std::unique_ptr<plugin::Reader>> GetCommandReader(
      const std::string& program, const std::vector<std::string>& args) override {
    Canned canned = Lookup(CommandLine(program, args));
    return {std::make_unique<plugin::StringReader>(std::move(canned.out)), canned.err};
  }
  // A canned answer that is a timeout stands for a command that ran past
  // its limit.
  [[nodiscard]] plugin::Result<std::string> ExecuteBashWithin(const std::string& command,
                                                              std::chrono::milliseconds limit) override {
    NoteLimit(command, limit);
    return ExecuteBash(command);
  }
  [[nodiscard]] plugin::Result<std::unique_ptr<plugin::Reader>> GetCommandReaderWithin(
      const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit) override {
    NoteLimit(CommandLine(program, args), limit);
    return GetCommandReader(program, args);
  }
  [[nodiscard]] plugin::Result<std::unique_ptr<plugin::Reader>> GetDirectoryFileCount(
      const std::string& format, const std::vector<std::vector<std::string>>& lists) override {
    return files_.GetDirectoryFileCount(format, lists);
  }
  [[nodiscard]] plugin::Result<std::string> GetExeDir() override {
    std::lock_guard lock(state_->mu);
    return {state_->exeDir, nullptr};
  }
  [[nodiscard]] plugin::Result<std::unique_ptr<plugin::Reader>> GetFileReader(const std::string& path) override {
    return files_.GetFileReader(path);
  }

 private:
  struct Canned {
    std::string out;
    plugin::Error err;
  };
  struct State {
    mutable std::mutex mu;
    std::map<std::string, Canned> commands;
    std::vector<std::string> calls;
    std::map<std::string, std::chrono::milliseconds> limits;
    std::string exeDir = "/opt/asset_agent_plugin";
  };

  static std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = program;
    for (const auto& arg : args) {
      line += ' ';
      line += arg;
    }
    return line;
  }

  void Set(const std::string& key, Canned canned) {
    std::lock_guard lock(state_->mu);
    state_->commands[key] = std::move(canned);
  }

  void NoteLimit(const std::string& key, std::chrono::milliseconds limit) {
    std::lock_guard lock(state_->mu);
    state_->limits[key] = limit;
  }

  Canned Lookup(const std::string& key) {
    std::lock_guard lock(state_->mu);
    state_->calls.push_back(key);
    const auto found = state_->commands.find(key);
    if (found == state_->commands.end()) {
      return {"", plugin::SystemError("start " + key + " (not canned)", ENOENT)};
    }
    return found->second;
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<const plugin::env::FileSystem> fs_;
  plugin::env::envImpl files_;
};

}  // namespace testsupport
