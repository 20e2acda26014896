/*
 * Builds one asset record per physical processor from cpuinfo text, sysfs frequency files, SMBIOS
 * data and the output of two commands. fetchProcessorInfo runs the stages in order: ReadCpuInfo
 * yields the parsed cpuinfo entries, setProcessor folds them by physical id, setLogicalProcessor
 * multiplies cores by threads, and the dmidecode versions are then matched by position. Only a
 * failure to read or parse cpuinfo fails the whole fetch; the other sources fall back to defaults
 * or leave the fields as they were.
 */
#include "dal/processor/ProcessorDal.h"

#include <charconv>
#include <set>
#include <utility>

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/pluginUtils/Stream.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"
#include "dal/smbios/Smbios.h"

namespace plugin::dal::processor {

namespace {

using resourceModel::asset::AssetProcessor;

constexpr std::string_view kCpuInfoFile = "/cpuinfo";
constexpr std::string_view kCpuDir = "/devices/system/cpu/cpu";
constexpr std::string_view kMaxFreqFile = "/cpufreq/cpuinfo_max_freq";
constexpr const char* kThreadsCommand = "lscpu";
constexpr const char* kVersionCommand = "dmidecode -t processor | grep Version";

// The whole text as a decimal number, or nothing.
std::optional<double> ParseDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

// The result points into `text` or into `buffer`, so both must outlive it. "8192 KB" without " KB"
// becomes "8192".
std::string_view WithoutFirst(std::string_view text, std::string_view piece, std::string& buffer) {
  const std::size_t at = text.find(piece);
  if (at == std::string_view::npos) {
    return text;
  }
  buffer.assign(text.substr(0, at)).append(text.substr(at + piece.size()));
  return buffer;
}

// Values the records never use but whose being numbers the reading
// guarantees: a text that fails here is not a cpuinfo we understand.
Error CheckInteger(std::string_view key, std::string_view value) {
  std::string buffer;
  std::string_view number = value;
  if (key == "revision") {
    // Only the part before the first dot has to be an integer, so "2.1 (pvr)" is checked as "2".
    number = number.substr(0, number.find('.'));
  } else if (key == "cache size") {
    number = WithoutFirst(number, " KB", buffer);
  } else if (key != "stepping") {
    return nullptr;
  }
  if (text::ParseInt<std::int64_t>(number)) {
    return nullptr;
  }
  return Errorf("cpuinfo: %s value \"%s\" is not an integer", key, value);
}

// Old 32-bit Arm kernels name the processor once, on a "Processor" line,
// instead of a "model name" in every block.
class CpuInfoParser {
 public:
  // Keys are case-sensitive: "Processor" stores a name for the blocks that follow, while
  // "processor" opens a new block. Other values go to the open block and are dropped while none is
  // open.
  Error Line(std::string_view key, std::string_view value) {
    if (key == "Processor") {
      Complete();
      processorName_ = value;
      return nullptr;
    }
    if (key == "processor") {
      Complete();
      auto index = text::ParseInt<std::int32_t>(value);
      if (!index) {
        return Errorf("cpuinfo: processor value \"%s\" is not an integer", value);
      }
      current_.emplace();
      current_->Index = *index;
      // A default that a later "model name" or "cpu" line in the block replaces.
      current_->ModelName = processorName_;
      return nullptr;
    }
    if (key == "cpu cores") {
      auto cores = text::ParseInt<std::int32_t>(value);
      if (!cores) {
        return Errorf("cpuinfo: cpu cores value \"%s\" is not an integer", value);
      }
      if (current_) {
        current_->Cores = *cores;
      }
      return nullptr;
    }
    // Runs before the test for an open block, so a malformed number fails the parse even where the
    // line would otherwise be dropped.
    if (Error err = CheckInteger(key, value)) {
      return err;
    }
    if (!current_) {
      return nullptr;
    }
    if (key == "vendor_id" || key == "vendorId") {
      current_->Vendor = value;
    } else if (key == "cpu family") {
      current_->Family = value;
    } else if (key == "physical id") {
      current_->PhysicalID = value;
    } else if (key == "model name" || key == "cpu") {
      SetModelName(*current_, value);
    } else if (key == "cpu MHz" || key == "clock") {
      std::string buffer;
      // Takes both "2400.000" and "3425.000000MHz"; text that is no number gives 0 instead of
      // failing the parse.
      current_->Mhz = ParseDecimal(WithoutFirst(value, "MHz", buffer)).value_or(0);
    }
    return nullptr;
  }

  // Closes the last block, which no further "processor" line would do, and moves the entries out,
  // so it is called once, after the last line.
  std::vector<CpuEntry> Finish() {
    Complete();
    // A uniprocessor kernel of that age writes no "processor" line at all;
    // its one processor is still there.
    if (entries_.empty() && !processorName_.empty()) {
      entries_.emplace_back().ModelName = processorName_;
    }
    return std::move(entries_);
  }

 private:
  void Complete() {
    if (current_) {
      entries_.push_back(std::move(*current_));
      current_.reset();
    }
  }

  // A POWER7 or POWER8 name also sets the vendor and family. The family "POWER" is no integer, so
  // setProcessor later turns it into 0.
  static void SetModelName(CpuEntry& entry, std::string_view value) {
    entry.ModelName = value;
    if (value.find("POWER7") != std::string_view::npos || value.find("POWER8") != std::string_view::npos) {
      entry.Vendor = "IBM";
      entry.Family = "POWER";
    }
  }

  std::vector<CpuEntry> entries_;
  std::optional<CpuEntry> current_;
  std::string processorName_;
};

}  // namespace

// Lines without a colon, blank ones included, are skipped; blocks are divided by their "processor"
// lines, not by blank lines. The first error discards the entries parsed so far.
Result<std::vector<CpuEntry>> ParseCpuInfo(std::string_view text) {
  CpuInfoParser parser;
  text::Lexer lexer(text);
  while (!lexer.IsEof()) {
    auto keyValue = text::SplitOnce(lexer.ConsumeLine(), ":");
    if (!keyValue) {
      continue;
    }
    if (Error err = parser.Line(text::TrimSpace(keyValue->first), text::TrimSpace(keyValue->second))) {
      return {{}, err};
    }
  }
  return {parser.Finish(), nullptr};
}

std::optional<double> MaxFreqMhz(std::string_view content) {
  auto khz = ParseDecimal(text::TrimSpace(text::Lexer(content).ConsumeLine()));
  if (!khz) {
    return std::nullopt;
  }
  const double mhz = *khz / 1000.0;
  // 3600000 gives 3600. A result above 9999 is scaled down once more, so 3600000000 also gives
  // 3600.
  return mhz > 9999 ? mhz / 1000.0 : mhz;
}

Result<std::vector<CpuEntry>> ReadCpuInfo(const env::FileSystem& files, const CpuInfoRoots& roots) {
  auto [content, readErr] = files.ReadFile(roots.Proc + std::string(kCpuInfoFile));
  if (readErr) {
    return {{}, readErr};
  }
  auto [entries, err] = ParseCpuInfo(content);
  if (err) {
    return {{}, err};
  }
  for (CpuEntry& entry : entries) {
    const std::string path = roots.Sys + std::string(kCpuDir) + std::to_string(entry.Index) + std::string(kMaxFreqFile);
    auto [maxFreq, freqErr] = files.ReadFile(path);
    // Without a readable frequency file the entry keeps the clock from cpuinfo; otherwise the
    // maximum found here replaces it.
    if (freqErr) {
      continue;
    }
    if (auto mhz = MaxFreqMhz(maxFreq)) {
      entry.Mhz = *mhz;
    }
  }
  return {std::move(entries), nullptr};
}

std::string_view ProcessorTypeText(std::uint8_t type) {
  switch (type) {
    case 1: return "Other";
    case 3: return "Central Processor";
    case 4: return "Math Processor";
    case 5: return "DSP Processor";
    case 6: return "Video Processor";
    default: return kUnknownProcessorType;
  }
}

// Keeps the first entry of each physical id: ids 0, 0, 1, 1 on indexes 0 to 3 give two records,
// with Level 0 and 2. Entries without a "physical id" line share one default and collapse into a
// single record.
std::vector<AssetProcessor> setProcessor(std::span<const CpuEntry> entries,
                                         const std::function<std::string()>& processorType) {
  std::vector<AssetProcessor> records;
  std::set<std::string_view> seen;
  for (const CpuEntry& entry : entries) {
    if (!seen.insert(entry.PhysicalID).second) {
      continue;
    }
    AssetProcessor& record = records.emplace_back();
    record.NumberOfProcessors = 1;
    record.Product = entry.ModelName;
    record.NumberOfCores = entry.Cores;
    record.ClockSpeedMhz = entry.Mhz;
    record.Family = text::ParseInt<std::int32_t>(entry.Family).value_or(0);
    record.Manufacturer = entry.Vendor;
    record.ProcessorType = processorType();
    record.Level = entry.Index;
    record.SerialNumber = entry.PhysicalID;
  }
  return records;
}

void setLogicalProcessor(std::vector<AssetProcessor>& records, std::int32_t threadsPerCore) {
  for (AssetProcessor& record : records) {
    // A zero core count would make the product zero too. Two threads on 8 cores give 16 logical
    // processors.
    if (record.NumberOfCores == 0) {
      record.NumberOfCores = 1;
    }
    record.NumberOfLogicalProcessors = threadsPerCore * record.NumberOfCores;
  }
}

// The first matching line decides: "Thread(s) per core: 2" gives 2, and an unreadable number gives
// 0. The fallback 1 is for output without such a line.
std::int32_t ParseThreadsPerCore(std::string_view lscpuOutput) {
  text::Lexer lexer(lscpuOutput);
  while (!lexer.IsEof()) {
    const std::vector<std::string_view> pieces = text::Split(lexer.ConsumeLine(), ':');
    if (pieces.size() < 2 || !text::EqualsIgnoreCase(text::TrimSpace(text::FieldOr(pieces, 0)), "thread(s) per core")) {
      continue;
    }
    return text::ParseInt<std::int32_t>(text::TrimSpace(text::FieldOr(pieces, 1))).value_or(0);
  }
  return 1;
}

std::int32_t getThreadPerCore(const core::MachineContext& machine) {
  auto [output, err] = machine.Env->GetEnv()->ExecuteBash(kThreadsCommand);
  if (err) {
    machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode, "Unable to execute command lscpu %v", err);
    return 1;
  }
  return ParseThreadsPerCore(output);
}

// Yields one version per accepted line, in output order, because fetchProcessorInfo pairs them
// with records by position.
std::vector<std::string> ParseProcessorVersions(std::string_view output) {
  constexpr std::string_view kPrefix = "Version:";
  std::vector<std::string> versions;
  // The piece after the last line end is no complete line.
  const std::size_t lastEnd = output.rfind('\n');
  if (lastEnd == std::string_view::npos) {
    return versions;
  }
  text::Lexer lexer(output.substr(0, lastEnd + 1));
  while (!lexer.IsEof()) {
    text::Lexer line(text::TrimSpace(lexer.ConsumeLine()));
    const std::string_view whole = line.Remaining();
    if (!line.ConsumeSpecific(kPrefix)) {
      continue;
    }
    const char next = line.Peek();
    const bool wordChar =
        (next >= '0' && next <= '9') || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_';
    // Rejects lines like "Version:2", where a word character directly follows the colon; a space
    // or the end of the line is accepted.
    if (!line.IsEof() && wordChar) {
      continue;
    }
    auto afterColon = text::SplitOnce(whole, ": ");
    if (!afterColon) {
      // A bare "Version:" still takes a place, so that the versions after it keep their positions.
      versions.emplace_back();
      continue;
    }
    // "Version: A: B" is cut at the second ": " and gives "A".
    versions.emplace_back(text::TrimSpace(text::Lexer(afterColon->second).ConsumeUntil(": ")));
  }
  return versions;
}

Result<std::vector<std::string>> getProcessorVersion(const core::MachineContext& machine) {
  auto [reader, err] = machine.Env->GetEnv()->GetCommandReader("bash", {"-c", kVersionCommand});
  if (!err && reader) {
    auto [output, readErr] = ReadAll(*reader);
    // Carried out of the block so that the message below reports a failed read as well as a failed
    // start.
    err = readErr;
    if (!err) {
      return {ParseProcessorVersions(output), nullptr};
    }
  }
  return {{}, Errorf("Unable to execute dmidecode command; error %v", err)};
}

std::string GetProcessorType(const core::MachineContext& machine) {
  auto [structures, err] = smbios::GetData(machine);
  if (err) {
    return std::string(kUnknownProcessorType);
  }
  for (const smbios::Structure& s : structures) {
    // A structure too short to hold the type byte (offset 05h) is skipped.
    if (s.Header.Type == 4 && s.Formatted.size() >= 2) {
      // The formatted data begins after the 4-byte header, so offset 5 is its second byte and two
      // bytes suffice. The first such structure answers for the whole machine.
      return std::string(ProcessorTypeText(s.ProcessorType));
    }
  }
  return std::string(kUnknownProcessorType);
}

Result<std::vector<AssetProcessor>> fetchProcessorInfo(const core::MachineContext& machine) {
  auto [entries, err] = ReadCpuInfo(*machine.Files, machine.CpuRoots);
  if (err) {
    return {{}, err};
  }
  std::vector<AssetProcessor> records = setProcessor(entries, [&machine] { return GetProcessorType(machine); });
  setLogicalProcessor(records, getThreadPerCore(machine));
  // Without dmidecode (missing, not permitted, no such line) the versions
  // stay empty and nothing is logged.
  auto [versions, versionErr] = getProcessorVersion(machine);
  if (!versionErr) {
    // Stops at the shorter list: extra versions are dropped and extra records keep the Version
    // they had.
    for (std::size_t i = 0; i < records.size() && i < versions.size(); ++i) {
      records[i].Version = std::move(versions[i]);
    }
  }
  return {std::move(records), nullptr};
}

}  // namespace plugin::dal::processor
