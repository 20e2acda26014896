/*
 * Moves bytes between file descriptors, memory and block lists while keeping one copy of them.
 * ReadAll rests on ReadBlocks, which takes the bytes out of a BlockReader or StringReader directly
 * and drains other readers chunk by chunk into a BlockBuffer; Join then makes one string. The
 * readers keep their own position, so taking the rest after a few reads gives just what was not
 * read yet.
 */
#include "common/pluginUtils/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace plugin {

Result<std::uint64_t> Reader::Seek(std::uint64_t /*offset*/) {
  return {0, SystemError("seek", ESPIPE)};
}

namespace {

// The blocks joined into one string reserved at the final size, each block
// freed as soon as it is copied.
std::string Join(std::vector<std::string>& blocks) {
  // A single block is moved out, so a total of up to kBlock bytes is not copied again.
  if (blocks.size() == 1) {
    std::string joined = std::move(blocks.front());
    blocks.clear();
    return joined;
  }
  std::size_t size = 0;
  for (const std::string& block : blocks) {
    size += block.size();
  }
  std::string joined;
  joined.reserve(size);
  for (std::string& block : blocks) {
    joined += block;
    std::string().swap(block);
  }
  blocks.clear();
  return joined;
}

}  // namespace

Result<std::string> ReadAll(Reader& reader) {
  // After a failed read, the bytes that came before the failure are returned together with the
  // error.
  auto [blocks, err] = ReadBlocks(reader);
  return {Join(blocks), err};
}

void BlockBuffer::Append(const char* data, std::size_t size) {
  while (size > 0) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) {
      blocks_.emplace_back();
      // The first block grows with its content, so a short stream does not cost a full kBlock;
      // from the second on, the size is reserved at once to avoid regrowth.
      if (blocks_.size() > 1) {
        blocks_.back().reserve(kBlock);
      }
    }
    std::string& block = blocks_.back();
    const std::size_t take = std::min(size, kBlock - block.size());
    block.append(data, take);
    data += take;
    size -= take;
    size_ += take;
  }
}

std::string BlockBuffer::Take() {
  size_ = 0;
  return Join(blocks_);
}

std::vector<std::string> BlockBuffer::TakeBlocks() {
  std::vector<std::string> blocks = std::move(blocks_);
  blocks_.clear();
  size_ = 0;
  std::erase_if(blocks, [](const std::string& block) { return block.empty(); });
  return blocks;
}

Result<std::size_t> BlockReader::Read(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size && block_ < blocks_.size()) {
    std::string& block = blocks_[block_];
    // With blocks of 5 and 3 bytes, a read of 6 takes 5, frees the first block, takes 1 and leaves
    // offset_ at 1.
    const std::size_t n = std::min(size - done, block.size() - offset_);
    block.copy(buffer + done, n, offset_);
    done += n;
    offset_ += n;
    if (offset_ == block.size()) {
      std::string().swap(block);
      ++block_;
      offset_ = 0;
    }
  }
  return {done, nullptr};
}

std::vector<std::string> BlockReader::TakeBlocks() {
  std::vector<std::string> rest;
  for (; block_ < blocks_.size(); ++block_) {
    std::string& block = blocks_[block_];
    // Only the first block can be partly read; offset_ is then 0, so the others are moved whole.
    rest.push_back(offset_ == 0 ? std::move(block) : block.substr(offset_));
    std::string().swap(block);
    offset_ = 0;
  }
  return rest;
}

Result<std::vector<std::string>> ReadBlocks(Reader& reader) {
  if (auto* captured = dynamic_cast<BlockReader*>(&reader)) {
    return {captured->TakeBlocks(), nullptr};
  }
  std::vector<std::string> blocks;
  if (auto* memory = dynamic_cast<StringReader*>(&reader)) {
    blocks.push_back(memory->TakeRest());
    return {std::move(blocks), nullptr};
  }
  BlockBuffer buffer;
  char chunk[4096];
  for (;;) {
    auto [n, err] = reader.Read(chunk, sizeof chunk);
    // Appended before the error is looked at, so bytes delivered along with an error are kept.
    buffer.Append(chunk, n);
    if (err || n == 0) {
      return {buffer.TakeBlocks(), err};
    }
  }
}

// Blocks "ab\ncd" and "ef\ng" give the lines "ab", "cdef" and "g".
void ConsumeLines(std::vector<std::string>& blocks, const std::function<void(std::string_view)>& line) {
  std::string carried;  // the start of a line that goes on in the next block
  for (std::string& block : blocks) {
    std::string_view rest = block;
    if (!carried.empty()) {
      const std::size_t lineFeed = rest.find('\n');
      carried.append(rest.substr(0, lineFeed));
      if (lineFeed == std::string_view::npos) {
        std::string().swap(block);
        continue;
      }
      line(carried);
      carried.clear();
      rest.remove_prefix(lineFeed + 1);
    }
    for (std::size_t lineFeed = rest.find('\n'); lineFeed != std::string_view::npos; lineFeed = rest.find('\n')) {
      line(rest.substr(0, lineFeed));
      rest.remove_prefix(lineFeed + 1);
    }
    // Copies the unfinished tail, since `rest` points into the block freed next.
    carried.assign(rest);
    std::string().swap(block);
  }
  blocks.clear();
  if (!carried.empty()) {
    line(carried);
  }
}

Result<std::size_t> FdReader::Read(char* buffer, std::size_t size) {
  return sys::Read(fd_, buffer, size);
}

Result<std::uint64_t> FdReader::Seek(std::uint64_t offset) {
  return sys::Seek(fd_, offset);
}

Error FdWriter::Write(std::string_view data) {
  if (fd_ < 0) {
    return MakeError("write: file already closed");
  }
  return sys::WriteAll(fd_, data);
}

Error FdWriter::Close() {
  if (!owned_.Valid()) {
    return nullptr;
  }
  // Cleared before closing, so even after a failed close Write refuses instead of using a
  // descriptor number the system may have reassigned.
  fd_ = -1;
  return owned_.Close();
}

Result<std::size_t> StringReader::Read(char* buffer, std::size_t size) {
  // Read and Seek both keep pos_ within data_.size(), so this subtraction cannot wrap.
  const std::size_t n = std::min(size, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return {n, nullptr};
}

std::string StringReader::TakeRest() {
  std::string rest = pos_ == 0 ? std::move(data_) : data_.substr(pos_);
  data_.clear();
  pos_ = 0;
  return rest;
}

Result<std::uint64_t> StringReader::Seek(std::uint64_t offset) {
  // The position is clamped but the requested offset is reported: with 10 bytes, Seek(25) returns
  // 25 and leaves pos_ at 10.
  pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, data_.size()));
  return {offset, nullptr};
}

std::shared_ptr<Reader> StandardInput() {
  return std::make_shared<FdReader>(STDIN_FILENO);
}

std::shared_ptr<Writer> StandardOutput() {
  // Every caller shares this one writer, so a Close through one is seen by the others. It is
  // deliberately never destroyed, so exit-time destructors cannot close it under code still
  // writing.
  static const auto& out = *new std::shared_ptr<Writer>(std::make_shared<FdWriter>(sys::FileDescriptor(STDOUT_FILENO)));
  return out;
}

}  // namespace plugin
