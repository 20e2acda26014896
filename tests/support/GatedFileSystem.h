/*
 * Wraps a base file system and passes calls on to it, but ListDirectory, OpenFile and
 * OpenUntrustedFile first go through Pass, which compares the path with the one chosen at
 * construction. A match either throws or blocks the calling thread until another thread calls
 * Release; metadata calls are not gated.
 */
#pragma once

// A file system over another whose reads of one path (opening it, listing
// it) hang until released, as a stuck tool would, or fault, as a broken
// one would. For tests of time limits and fault boundaries.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/env/FileSystem.h"

namespace testsupport {

class GatedFileSystem final : public plugin::env::FileSystem {
 public:
  enum class Gate { Hold, Fault };

  GatedFileSystem(std::shared_ptr<const plugin::env::FileSystem> base, std::string path, Gate gate)
      : base_(std::move(base)), path_(std::move(path)), gate_(gate) {}

  // Opens the gate for good: released_ is not reset, so later reads of the path pass at once. It
  // has no effect on Gate::Fault.
  void Release() {
    {
      // Setting the flag under the mutex keeps a reader from missing the wake-up between testing
      // it and going to sleep.
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    signal_.notify_all();
  }

  plugin::Result<plugin::env::FileInfo> Stat(const std::string& path) const override { return base_->Stat(path); }
  plugin::Result<plugin::env::FileInfo> Lstat(const std::string& path) const override { return base_->Lstat(path); }
  plugin::Result<std::vector<std::string>> ListDirectory(const std::string& path) const override {
    Pass(path);
    return base_->ListDirectory(path);
  }
  plugin::Result<std::string> ReadLink(const std::string& path) const override { return base_->ReadLink(path); }
  plugin::Result<std::unique_ptr<plugin::Reader>> OpenFile(const std::string& path) const override {
    Pass(path);
    return base_->OpenFile(path);
  }
  plugin::Result<std::unique_ptr<plugin::Reader>> OpenUntrustedFile(const std::string& path,
                                                                    std::int64_t maxSize) const override {
    Pass(path);
    return base_->OpenUntrustedFile(path, maxSize);
  }

 private:
  void Pass(const std::string& path) const {
    // The match is on exact text, so another spelling of the same path is not held.
    if (path != path_) {
      return;
    }
    if (gate_ == Gate::Fault) {
      throw std::runtime_error("injected fault reading " + path_);
    }
    std::unique_lock lock(mutex_);
    signal_.wait(lock, [this] { return released_; });
  }

  std::shared_ptr<const plugin::env::FileSystem> base_;
  std::string path_;
  Gate gate_;
  mutable std::mutex mutex_;
  mutable std::condition_variable signal_;
  bool released_ = false;
};

}  // namespace testsupport
