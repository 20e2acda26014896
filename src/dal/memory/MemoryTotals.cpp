/*
 * Works out how much memory is usable and how much is installed. ReadMemoryTotals first needs
 * MemTotal, the one figure whose absence is an error, then looks for the installed size in the
 * online memory blocks, in each boot log in turn, and at last in MemTotal itself. Between these
 * steps 0 means "no figure", which is why the helpers turn unreadable files and unparsable text
 * into 0 or nothing instead of an error.
 */
#include "dal/memory/MemoryTotals.h"

#include <memory>
#include <string>

#include "common/format/Formatter.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"
#include "dal/util/DalUtil.h"

namespace plugin::dal::memory {

namespace {

constexpr std::string_view kMemoryBlocksDir = "/sys/devices/system/memory";
constexpr std::string_view kBlockSizeFile = "/block_size_bytes";
constexpr std::string_view kBlockPrefix = "memory";
constexpr std::string_view kBlockStateFile = "/state";
constexpr std::string_view kOnline = "online";
// Boot messages kept as files: the copy some distributions save at boot,
// then the kernel's messages as the system logger keeps them.
constexpr const char* kBootLogs[] = {"/var/log/dmesg", "/var/log/kern.log"};
constexpr std::uint64_t kKilobyte = 1024;

Result<std::uint64_t> ReadMemTotal(const core::MachineContext& machine) {
  auto [data, err] = ReadMemInfo(machine);
  if (err) {
    return {0, err};
  }
  const auto bytes = static_cast<std::uint64_t>(util::DalUtil::GetDataFromMap(data, kMemTotalKey));
  // Refusing 0 here lets ReadMemoryTotals use the figure as its last resort without checking it
  // again.
  if (bytes == 0) {
    return {0, MakeError("no value in kB, mB or gB")};
  }
  return {bytes, nullptr};
}

// The block size times the blocks online; 0 where the kernel has no memory
// blocks to show.
std::uint64_t OnlineBlockBytes(const env::FileSystem& files) {
  const std::string dir(kMemoryBlocksDir);
  auto [content, err] = files.ReadFile(dir + std::string(kBlockSizeFile));
  const auto blockSize = err ? std::nullopt : ParseBlockSize(content);
  if (!blockSize) {
    return 0;
  }
  auto [names, listErr] = files.ListDirectory(dir);
  std::uint64_t online = 0;
  for (const std::string& name : names) {
    // The directory also holds entries that are not blocks, such as block_size_bytes; "memory32"
    // counts because a number follows the prefix.
    if (!name.starts_with(kBlockPrefix) || !text::ParseInt<std::uint64_t>(name.substr(kBlockPrefix.size()))) {
      continue;
    }
    std::string statePath = dir;
    statePath.append("/").append(name).append(kBlockStateFile);
    auto [state, stateErr] = files.ReadFile(statePath);
    // The file's text ends in a line feed, hence the trim. The whole word is compared, so
    // "offline" does not match, and a block whose state cannot be read is not counted.
    if (!stateErr && text::TrimSpace(state) == kOnline) {
      ++online;
    }
  }
  // With blocks of 134217728 bytes and 32 of them online this is 4294967296, or 4 GiB. No block
  // online gives 0, which sends the caller to the boot logs.
  return *blockSize * online;
}

// The figure of the last boot a log holds, or nothing.
std::optional<std::uint64_t> LastBootFigure(const env::FileSystem& files, const char* path) {
  auto [reader, err] = files.OpenFile(path);
  if (err) {
    return std::nullopt;
  }
  procParser::procReaderScanner lines(*reader);
  std::optional<std::uint64_t> last;
  // A log can span several boots, so each match replaces the one before. The loop ends at the
  // first read that fails, the end of the file included, and keeps what was found until then.
  for (auto line = lines.ReadLine(); !line.err; line = lines.ReadLine()) {
    if (auto figure = ParseBootMemoryLine(line.value)) {
      last = figure;
    }
  }
  return last;
}

}  // namespace

Result<procParser::Data> ReadMemInfo(const core::MachineContext& machine) {
  procParser::Config config;
  config.ParserMode = procParser::ModeKeyValue;
  config.IgnoreNewLine = true;
  return machine.Util().GetFileData(config, kMemInfoFile);
}

std::optional<std::uint64_t> ParseBlockSize(std::string_view content) {
  // The kernel writes "8000000" for 134217728 bytes; read as decimal it would be far too small.
  // Zero is refused because it could not give a usable product.
  const auto size = text::ParseInt<std::uint64_t>(text::TrimSpace(content), 16);
  if (!size || *size == 0) {
    return std::nullopt;
  }
  return size;
}

std::optional<std::uint64_t> ParseBootMemoryLine(std::string_view line) {
  constexpr std::string_view kMarker = "Memory: ";
  // Searched for anywhere in the line, since a timestamp or the logger's own fields may come
  // before it.
  const std::size_t at = line.find(kMarker);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  text::Lexer lexer(line.substr(at + kMarker.size()));
  // Older kernels write the unit in lower case.
  auto kilobytes = [&lexer]() -> std::optional<std::uint64_t> {
    const auto number = lexer.ConsumeDecimal<std::uint64_t>();
    if (!number || !(lexer.ConsumeSpecific('K') || lexer.ConsumeSpecific('k'))) {
      return std::nullopt;
    }
    return number;
  };
  // The first figure only has to be well formed; its value is not used.
  const auto available = kilobytes();
  if (!available || !lexer.ConsumeSpecific('/')) {
    return std::nullopt;
  }
  const auto physical = kilobytes();
  // Requiring this word keeps out other messages that contain "Memory: ".
  if (!physical || !lexer.ConsumeSpecific(" available")) {
    return std::nullopt;
  }
  // For "Memory: 3963140K/4193716K available" this is 4193716 * 1024 = 4294365184.
  return *physical * kKilobyte;
}

Result<MemoryTotals> ReadMemoryTotals(const core::MachineContext& machine) {
  auto [usable, err] = ReadMemTotal(machine);
  if (err) {
    return {{}, Errorf("reading %s of %s: %v", kMemTotalKey, kMemInfoFile, err)};
  }
  MemoryTotals totals{.TotalPhysicalBytes = OnlineBlockBytes(*machine.Files), .TotalUsableBytes = usable};
  // The first log with a figure wins, and no log is opened when the blocks already gave one.
  for (const char* log : kBootLogs) {
    if (totals.TotalPhysicalBytes != 0) {
      break;
    }
    totals.TotalPhysicalBytes = LastBootFigure(*machine.Files, log).value_or(0);
  }
  if (totals.TotalPhysicalBytes == 0) {
    totals.TotalPhysicalBytes = totals.TotalUsableBytes;
  }
  return {totals, nullptr};
}

}  // namespace plugin::dal::memory
