#pragma once

// A reader for tests of stream consumers: it hands out at most `chunk`
// bytes per read and, once its data is used up, reports the end or fails
// with `atEnd`.

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"

namespace testsupport {

class ChunkReader final : public plugin::Reader {
 public:
  ChunkReader(std::string data, std::size_t chunk, plugin::Error atEnd = nullptr)
      : data_(std::move(data)), chunk_(chunk), atEnd_(std::move(atEnd)) {}
  [[nodiscard]] plugin::Result<std::size_t> Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, chunk_, data_.size() - pos_});
    data_.copy(buffer, n, pos_);
    pos_ += n;
    if (n == 0) {
      return {0, atEnd_};
    }
    return {n, nullptr};
  }

 private:
  std::string data_;
  std::size_t chunk_;
  plugin::Error atEnd_;
  std::size_t pos_ = 0;
};

}  // namespace testsupport
