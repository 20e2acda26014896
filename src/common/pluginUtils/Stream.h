#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/exception/Error.h"
#include "common/sys/FileDescriptor.h"

namespace plugin {

// A source of bytes. Read returns how many bytes it put into `buffer`;
// 0 with no error means the end of the stream.
class Reader {
 public:
  virtual ~Reader() = default;
  [[nodiscard]] virtual Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
  // Moves to `offset` bytes from the start and returns the position
  // reached; a stream that cannot move fails.
  [[nodiscard]] virtual Result<std::uint64_t> Seek(std::uint64_t offset);
};

// A sink of bytes; Write writes all of `data` or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  [[nodiscard]] virtual Error Write(std::string_view data) = 0;
  // Ends the stream; closing twice is harmless.
  [[nodiscard]] virtual Error Close() { return nullptr; }
};

// A stream that can pass its bytes straight to a writer instead of being
// read through a buffer (a body produced as it is sent).
class WriterTo {
 public:
  virtual ~WriterTo() = default;
  [[nodiscard]] virtual Error WriteTo(Writer& writer) = 0;
};

// Reads a stream to its end. The bytes are held once: never an old and a
// new copy while they grow, and an in-memory reader hands its bytes over.
[[nodiscard]] Result<std::string> ReadAll(Reader& reader);

// Collects bytes of unknown total without ever holding them twice: they go
// into blocks of at most kBlock, joined once at the end into a string
// reserved at the final size, each block freed as soon as it is copied.
// Growing one string instead would, at each doubling, hold the old and the
// new copy at once.
class BlockBuffer {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  void Append(const char* data, std::size_t size);
  [[nodiscard]] std::size_t Size() const { return size_; }
  // Everything appended; the buffer is empty afterwards.
  [[nodiscard]] std::string Take();
  // The same as the blocks they are held in, none of them empty.
  [[nodiscard]] std::vector<std::string> TakeBlocks();

 private:
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

// A reader over a file descriptor, which it owns (and closes when it goes
// away) or only borrows (standard input).
class FdReader final : public Reader {
 public:
  explicit FdReader(int borrowed) : fd_(borrowed) {}
  explicit FdReader(sys::FileDescriptor owned) : owned_(std::move(owned)), fd_(owned_.Get()) {}
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;
  [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override;
  [[nodiscard]] Result<std::uint64_t> Seek(std::uint64_t offset) override;

 private:
  sys::FileDescriptor owned_;
  int fd_;
};

// A writer over a file descriptor. Close closes one it owns; one it only
// borrows (standard error) stays open.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int borrowed) : fd_(borrowed) {}
  explicit FdWriter(sys::FileDescriptor owned) : owned_(std::move(owned)), fd_(owned_.Get()) {}
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;
  [[nodiscard]] Error Write(std::string_view data) override;
  [[nodiscard]] Error Close() override;

 private:
  sys::FileDescriptor owned_;
  int fd_;
};

// A reader over bytes held in memory.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override;
  // What is left to read, moved out; the reader is at its end afterwards.
  [[nodiscard]] std::string TakeRest();
  // Past the end is allowed: reads there give nothing.
  [[nodiscard]] Result<std::uint64_t> Seek(std::uint64_t offset) override;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// A reader over captured bytes still in their blocks (a command's output):
// each block is freed as soon as it has been read past.
class BlockReader final : public Reader {
 public:
  explicit BlockReader(BlockBuffer buffer) : blocks_(buffer.TakeBlocks()) {}
  [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override;
  // What is left to read, handed over as blocks; the reader is at its end
  // afterwards.
  [[nodiscard]] std::vector<std::string> TakeBlocks();

 private:
  std::vector<std::string> blocks_;
  std::size_t block_ = 0;   // the block being read
  std::size_t offset_ = 0;  // within it
};

// The rest of a stream as blocks of bytes, held once: a BlockReader's own
// blocks, an in-memory reader's bytes as one block, any other stream read
// into blocks.
[[nodiscard]] Result<std::vector<std::string>> ReadBlocks(Reader& reader);

// Calls `line` for each line of the bytes in `blocks`, without its line
// feed (a last line without one counts too), and frees each block once its
// lines are done, so that what was read and what is made of it are not
// held whole together. A line across blocks is joined first.
void ConsumeLines(std::vector<std::string>& blocks, const std::function<void(std::string_view)>& line);

// A writer that collects bytes in memory.
class StringWriter final : public Writer {
 public:
  [[nodiscard]] Error Write(std::string_view data) override {
    data_.append(data);
    return nullptr;
  }
  [[nodiscard]] const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

// The process's standard streams. Standard output can be closed (the
// Version command does) and is never closed twice.
[[nodiscard]] std::shared_ptr<Reader> StandardInput();
[[nodiscard]] std::shared_ptr<Writer> StandardOutput();

}  // namespace plugin
