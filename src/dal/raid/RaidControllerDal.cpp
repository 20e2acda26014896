/*
 * Builds the machine's RAID record from two independent halves that Info joins. The software half
 * is the raw mdstat text, kept only when the kernel lists a personality. The hardware half starts
 * from the smart drive list: an empty list ends it early, otherwise lsblk and df supply the space
 * totals and each list line is run as a smartctl command whose report yields one drive entry. The
 * parsed tables keep the key as word 0 of Values, so the word positions used here count from the
 * key. A failing drive is logged and skipped, while a failing lsblk or df run fails the hardware
 * half.
 */
#include "dal/raid/RaidControllerDal.h"

#include <utility>

#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/pluginUtils/Stream.h"
#include "common/text/Text.h"

namespace plugin::dal::raid {

namespace {

using resourceModel::asset::AssetRaidController;
using resourceModel::asset::HardwareRaidController;
using resourceModel::asset::HardwareRaidInfo;

constexpr const char* kBlockListProgram = "lsblk";
constexpr const char* kDfProgram = "df";
// Put before the kernel name from lsblk, this gives both the argument for df and the key its row
// is looked up by.
constexpr const char* kDevicePrefix = "/dev/";

// Kernel name, major, minor (the MAJ:MIN column splits at its colon),
// removable, size in bytes, read-only, then type or file system and mount
// point.
constexpr std::size_t kSizeWord = 4;
// df -P: device, 1024-blocks, used 1024-blocks, ...
constexpr std::size_t kUsedBlocksWord = 2;
// Turns df's block counts into bytes, the unit lsblk -b reports sizes in, so that used and total
// space can be compared.
constexpr std::int64_t kBlockSize = 1024;

// smartctl report keys. SCSI devices spell the serial with a lower-case n;
// NVMe devices report no user capacity but a total and a per-namespace one.
constexpr std::string_view kSerialKeys[] = {"Serial Number", "Serial number"};
// FirstFound tries these from left to right, so the order is the order of preference when a report
// has more than one.
constexpr std::string_view kCapacityKeys[] = {"User Capacity", "Total NVM Capacity", "Namespace 1 Size/Capacity"};

// Lines become map entries keyed by their first word, which suits lsblk (kernel name), df (device
// path) and mdstat alike.
procParser::Config KeyValueConfig(bool ignoreEmptyLines) {
  procParser::Config config;
  config.ParserMode = procParser::ModeKeyValue;
  config.IgnoreNewLine = ignoreEmptyLines;
  config.KeyField = 0;
  return config;
}

// The whole text as a signed 64-bit decimal number, or why it is not one.
Result<std::int64_t> ParseInt64(std::string_view word) {
  // The reason is worked out only after the conversion has failed: "99999999999999999999" is all
  // digits, so it must be out of range, while "12x", a lone "-" and an empty word are invalid
  // syntax. The number is 0 on failure, which callers may go on to add.
  if (auto value = text::ParseInt<std::int64_t>(word)) {
    return {*value, nullptr};
  }
  std::string_view digits = word;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  const bool wellFormed = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  return {0, Errorf("strconv.ParseInt: parsing %q: %s", word, wellFormed ? "value out of range" : "invalid syntax")};
}

// The returned pointer refers into `data`, so it is valid only as long as that report lives and is
// not changed. Null means that none of the keys is present.
const procParser::Line* FirstFound(const procParser::Data& data, std::span<const std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (const auto found = data.Map.find(key); found != data.Map.end()) {
      return &found->second;
    }
  }
  return nullptr;
}

Result<procParser::Data> ListBlockDevices(const core::MachineContext& machine) {
  const util::DalUtil util = machine.Util();
  const procParser::Config config = KeyValueConfig(false);
  auto [devices, err] =
      util.GetCommandData(config, kBlockListProgram, {"-nl", "-b", "-o", "KNAME,MAJ:MIN,RM,SIZE,RO,TYPE,MOUNTPOINT"});
  if (!err) {
    return {std::move(devices), nullptr};
  }
  // The second try swaps TYPE for FSTYPE and leaves the columns before it alone, so the size stays
  // at kSizeWord whichever call succeeded. If both fail, only the second error is reported.
  auto [withFsType, fsTypeErr] =
      util.GetCommandData(config, kBlockListProgram, {"-nl", "-b", "-o", "KNAME,MAJ:MIN,RM,SIZE,RO,FSTYPE,MOUNTPOINT"});
  if (fsTypeErr) {
    return {{}, Errorf("lsblk command not present, same command with FSTYPE on SBA returned error %v", fsTypeErr)};
  }
  return {std::move(withFsType), nullptr};
}

// A missing or unreadable size is logged and counts as 0 instead of failing, so one odd lsblk row
// does not cost the totals of the other devices.
std::int64_t DeviceSize(const core::MachineContext& machine, const std::string& name, const procParser::Line& line) {
  const std::string txn = clar::CurrentTransactionID();
  if (line.Values.size() <= kSizeWord) {
    machine.Log->Info(txn, "%s : total space value not found for key %s ", kLogTag, name);
    return 0;
  }
  const std::string& word = line.Values[kSizeWord];
  auto [size, err] = ParseInt64(word);
  if (err) {
    machine.Log->Info(txn, "%s : Unable to parse total space value %v to Int64 for key %s; error %v", kLogTag, word,
                      name, err);
    return 0;
  }
  return size;
}

// Adds the size and used space of every block device df reports under its
// own path: a mounted file system. A whole disk, an unmounted or swap
// partition, or a device-mapper volume (which df names /dev/mapper/...) is
// reported under another name and does not count.
Error AddSpaceTotals(const core::MachineContext& machine, const procParser::Data& devices,
                     HardwareRaidController& controller) {
  const std::string txn = clar::CurrentTransactionID();
  const util::DalUtil util = machine.Util();
  const procParser::Config config = KeyValueConfig(false);
  for (const auto& [name, line] : devices.Map) {
    const std::int64_t size = DeviceSize(machine, name, line);
    const std::string device = kDevicePrefix + name;
    // One df run per device. An error here ends the whole sum, and the caller then drops the
    // partly filled controller.
    auto [space, err] = util.GetCommandData(config, kDfProgram, {"-P", device});
    if (err) {
      return Errorf("%s :Failed to execute df command for the device %s; error %v", kLogTag, device, err);
    }
    // df names the file system it found in its first column, so the lookup by device path is what
    // tells a mounted device from one that df answers for with some other file system.
    const auto found = space.Map.find(device);
    const std::size_t words = found != space.Map.end() ? found->second.Values.size() : 0;
    if (words <= kUsedBlocksWord) {
      machine.Log->Info(txn,
                        "%s : Unable to fetch space data for device %s because map path exists : %v and len of partOut "
                        "values %d ",
                        kLogTag, device, found != space.Map.end(), words);
      continue;
    }
    machine.Log->Info(txn, "%s : Swap partition is not availible hence no total.", kLogTag);
    const std::string& usedWord = found->second.Values[kUsedBlocksWord];
    auto [used, usedErr] = ParseInt64(usedWord);
    if (usedErr) {
      machine.Log->Info(txn, "%s : Failed to parse %v to int64 for swap; error %v", kLogTag, usedWord, usedErr);
    }
    // The size is already in bytes, the used count is not: a device of 1073741824 bytes with 2048
    // used blocks adds 1073741824 to the total and 2048 * 1024 = 2097152 to the used space.
    controller.TotalSpace += size;
    controller.UsedSpace += used * kBlockSize;
  }
  return nullptr;
}

}  // namespace

Result<SmartCommand> ParseSmartLine(std::string_view line) {
  // For example "smartctl -i /dev/sda" gives the arguments -i /dev/sda, and "smartctl -i -d
  // megaraid,0 /dev/sda" gives -i -d megaraid,0 /dev/sda. The arguments are rebuilt rather than
  // copied, so words after the device are dropped. The device is the last argument in both forms,
  // which getSMARTInfo relies on.
  const std::vector<std::string_view> words = text::Split(line, ' ');
  if (words.size() < 3) {
    return {{}, MakeError("did not get alteast three parameters for smartctl to get the hardware raid info")};
  }
  SmartCommand command;
  command.Program = words[0];
  if (words[2] != "-d") {
    command.Args = {"-i", std::string(words[2])};
    return {std::move(command), nullptr};
  }
  if (words.size() < 5) {
    return {{},
            MakeError("did not get the device type and the device path after -d for smartctl to get the hardware "
                      "raid info")};
  }
  command.Type = words[3];
  command.TypeGiven = true;
  command.Args = {"-i", "-d", command.Type, std::string(words[4])};
  return {std::move(command), nullptr};
}

Result<HardwareRaidInfo> SmartInfoFromReport(const procParser::Data& report, std::string type) {
  const procParser::Line* serial = FirstFound(report, kSerialKeys);
  if (serial == nullptr) {
    return {{}, MakeError("Serial number is not available")};
  }
  // Word 0 is the key itself, so a serial line needs a second word to hold a value. The serial is
  // required, whereas a report without a capacity still makes an entry.
  if (serial->Values.size() < 2) {
    return {{}, Errorf("unexpected serial number length, value %s", serial->Values)};
  }
  HardwareRaidInfo info;
  info.Type = std::move(type);
  info.SerialNumber = serial->Values[1];
  if (const procParser::Line* capacity = FirstFound(report, kCapacityKeys)) {
    info.Capacity = text::FieldOr(capacity->Values, 1);
  }
  return {std::move(info), nullptr};
}

// The "Personalities" line can be there with nothing listed on it, so its presence alone is not
// enough: a word beyond the key is needed.
bool HasPersonality(const procParser::Data& mdstat) {
  const auto found = mdstat.Map.find("Personalities");
  return found != mdstat.Map.end() && found->second.Values.size() > 1;
}

Result<std::vector<std::string>> ReadSmartDriveList(const env::FileSystem& files, const std::string& path) {
  auto [reader, err] = files.OpenFile(path);
  if (err) {
    return {{}, Errorf("failed to open file %s; error %v", path, err)};
  }
  // Each line names a program run as root: a list that anyone but root
  // could have written would hand them the machine.
  if (Error refused = env::CheckRootOnly(files, path)) {
    return {{}, Errorf("smart drive list %s refused; error %v", path, refused)};
  }
  procParser::procReaderScanner scanner(*reader);
  std::vector<std::string> lines;
  // ReadLine also signals the end of the input through `err`, which is what stops the loop. Blank
  // lines are kept; they later fail in ParseSmartLine for lack of words and are logged there by
  // the caller.
  for (auto line = scanner.ReadLine(); !line.err; line = scanner.ReadLine()) {
    lines.emplace_back(line.value);
  }
  return {std::move(lines), nullptr};
}

Result<std::string> softwareRaidInfo(const core::MachineContext& machine) {
  const std::string path(kMdstatPath);
  auto [mdstat, err] = machine.Util().GetFileData(KeyValueConfig(true), path);
  if (err) {
    return {"", err};
  }
  if (!HasPersonality(mdstat)) {
    return {"", nullptr};
  }
  // The parsed form served only for the personality test. The record carries the text as the
  // kernel wrote it, hence the second read.
  return machine.Files->ReadFile(path);
}

Result<std::optional<HardwareRaidController>> hardwareRaidInfo(const core::MachineContext& machine) {
  auto [lines, err] = ReadSmartDriveList(*machine.Files, std::string(kSmartDriveListPath));
  if (err) {
    return {std::nullopt, Errorf("Failed to get smart drives data; error %v", err)};
  }
  const std::string txn = clar::CurrentTransactionID();
  // An empty list means no hardware RAID and is no error, unlike a list that cannot be opened or
  // is refused. Returning here also spares the lsblk and df runs.
  if (lines.empty()) {
    machine.Log->Info(
        txn,
        "%s : Smart drives data for hardware raid does not exist. Hardware raid controller not present on the system",
        kLogTag);
    return {std::nullopt, nullptr};
  }
  auto [devices, listErr] = ListBlockDevices(machine);
  if (listErr) {
    return {std::nullopt, listErr};
  }
  HardwareRaidController controller;
  if (Error spaceErr = AddSpaceTotals(machine, devices, controller)) {
    return {std::nullopt, spaceErr};
  }
  for (const std::string& line : lines) {
    // A drive that cannot be queried is left out, so the controller may hold fewer entries than
    // the list has lines, or none, and still carry the space totals.
    auto [info, smartErr] = getSMARTInfo(machine, line);
    if (smartErr) {
      machine.Log->Info(txn, "%s : Unable to fetch smart data for for path %s ; error %v", kLogTag, line, smartErr);
      continue;
    }
    controller.HardwareRaidInfo.push_back(std::move(info));
  }
  return {std::move(controller), nullptr};
}

// The last path component must be exactly "smartctl": "/usr/sbin/smartctl" passes this test,
// "/usr/sbin/smartctl2" does not. A bare name is then looked up, while a word with a slash is
// returned unchanged once CheckRootOnly accepts it.
Result<std::string> SmartProgram(const env::FileSystem& files, const std::string& word) {
  const std::size_t slash = word.rfind('/');
  const std::string_view base =
      slash == std::string::npos ? std::string_view(word) : std::string_view(word).substr(slash + 1);
  if (base != kSmartProgram) {
    return {"", Errorf("program %s is not %s", word, kSmartProgram)};
  }
  if (slash == std::string::npos) {
    return env::FindSystemProgram(files, kSmartProgram);
  }
  if (Error refused = env::CheckRootOnly(files, word)) {
    return {"", Errorf("program %s refused; error %v", word, refused)};
  }
  return {word, nullptr};
}

Result<HardwareRaidInfo> getSMARTInfo(const core::MachineContext& machine, std::string_view line) {
  auto [command, err] = ParseSmartLine(line);
  if (err) {
    return {{}, err};
  }
  // The word from the list is never run as it stands; only the program SmartProgram returns is, so
  // this must come before the command is started.
  auto [program, programErr] = SmartProgram(*machine.Files, command.Program);
  if (programErr) {
    return {{}, programErr};
  }
  // Refers into command.Args, which is never empty after a successful parse. Moving command.Type
  // out at the end does not touch it.
  const std::string& device = command.Args.back();
  auto [reader, runErr] = machine.Env->GetEnv()->GetCommandReader(program, command.Args);
  if (runErr) {
    if (command.TypeGiven) {
      return {{}, Errorf("smartctl command failed to execute for the device %s; error %v", device, runErr)};
    }
    return {{}, Errorf("smartctl command failed to execute for device %s; error %v", device, runErr)};
  }
  procParser::Config config;
  config.ParserMode = procParser::ModeSeparator;
  config.Separator = ":";
  config.KeyField = 0;
  auto [report, parseErr] = machine.Parser->Parse(config, *reader);
  if (parseErr) {
    return {{}, Errorf("Unable to parse the smartctl output; error %v", parseErr)};
  }
  return SmartInfoFromReport(report, std::move(command.Type));
}

Result<std::optional<AssetRaidController>> Info(const core::MachineContext& machine) {
  auto [software, softwareErr] = softwareRaidInfo(machine);
  auto [hardware, hardwareErr] = hardwareRaidInfo(machine);
  // One half is enough for a record. When only the hardware half fails, its field stays without a
  // value, just as it does for an empty drive list, so the log line is what tells the two apart.
  if (softwareErr && hardwareErr) {
    return {std::nullopt, Errorf("Unable to fetch software raid and hardware raid information : software raid error "
                                 "%v : hardware raid error %v ",
                                 softwareErr, hardwareErr)};
  }
  const std::string txn = clar::CurrentTransactionID();
  if (softwareErr) {
    machine.Log->Info(txn, "%s : Unable to fetch software raid information; error %v", kLogTag, softwareErr);
  }
  if (hardwareErr) {
    machine.Log->Info(txn, "%s : Unable to fetch hardware raid information; error %v", kLogTag, hardwareErr);
  }
  AssetRaidController record;
  record.SoftwareRaid = std::move(software);
  record.HardwareRaidController = std::move(hardware);
  return {std::move(record), nullptr};
}

}  // namespace plugin::dal::raid
