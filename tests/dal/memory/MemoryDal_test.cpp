/*
 * Checks how a machine's physical memory is read: from the SMBIOS table with speeds from
 * dmidecode, and, when that gives no module, from the memory blocks, the kernel's boot log and at
 * last /proc/meminfo. The decoded table is compared with dmidecode's own output where that is
 * installed, and the small parsers are checked on literal text. For the collector as a whole a
 * Tree is filled with files first, a FakeMachine is rooted in it, and Info then reads the files
 * there and the speeds from a canned shell command.
 */
#include "dal/memory/MemoryDal.h"

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "dal/memory/MemoryTotals.h"
#include "support/FakeMachine.h"
#include "support/Process.h"
#include "support/RecordPrinter.h"
#include "support/SmbiosDumps.h"
#include "support/TestSupport.h"

namespace plugin::dal::memory {
namespace {

using resourceModel::asset::PhysicalMemory;
using testsupport::SmbiosBytes;

// The canned answer is filed under this exact text, so it has to change together with the command
// the collector runs.
constexpr const char* kSpeedCommand = "dmidecode -t memory | grep \"Speed\"";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// The defaults are what a record holds when its source does not give the field. The fall-back
// sources give one module with nothing but a size.
PhysicalMemory Module(std::uint64_t size, std::string speed = "", std::string manufacturer = "",
                      std::string serial = "", std::uint64_t totalWidth = 0, std::uint64_t dataWidth = 0) {
  PhysicalMemory m;
  m.SizeBytes = size;
  m.Speed = std::move(speed);
  m.Manufacturer = std::move(manufacturer);
  m.SerialNumber = std::move(serial);
  m.TotalWidth = totalWidth;
  m.DataWidth = dataWidth;
  return m;
}

// A file tree a test builds, removed afterwards; a FakeMachine roots its
// files there.
class Tree {
 public:
  void Add(const std::string& path, const std::string& content) const {
    // The leading slash is cut off because joining an absolute path to the root would drop the
    // root and write to the real file system. Paths passed in therefore have to begin with a
    // slash.
    const std::filesystem::path file = dir_.Path() / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    testsupport::WriteFile(file.string(), content);
  }
  // The sysfs pair of a table in the dump-bin format.
  void AddTable(const SmbiosBytes& dump) const { testsupport::WriteSysfsTables(dir_.Path(), dump); }
  // Only the path is handed out, so the Tree has to outlive the FakeMachine that reads from it.
  [[nodiscard]] std::string Root() const { return dir_.Path().string(); }

 private:
  testsupport::TempDir dir_;
};

std::string Real(const std::string& relative) {
  return testsupport::ReadFile(testsupport::Fixture("memory/" + relative));
}

// ---- dmidecode as the independent reader ----

// A type-17 device as `dmidecode -t memory` prints it.
struct PrintedDevice {
  bool populated = false;
  PhysicalMemory record;
};

// The units are powers of 1024: "512 MB" gives 512 * 1048576 = 536870912 bytes. An unknown unit
// fails the test and counts as 0, where a bare at() would throw and end the test.
std::uint64_t PrintedSize(const std::string& value) {
  std::istringstream in(value);
  std::uint64_t number = 0;
  std::string unit;
  in >> number >> unit;
  const std::map<std::string, std::uint64_t> units = {
      {"bytes", 1}, {"kB", 1024}, {"MB", kMiB}, {"GB", kGiB}, {"TB", 1024 * kGiB}};
  EXPECT_TRUE(units.contains(unit)) << value;
  return units.contains(unit) ? number * units.at(unit) : 0;
}

// The conversion stops at the first character that is no digit. A width the firmware does not know
// becomes 0, the value the decoded records hold for it.
std::uint64_t PrintedWidth(const std::string& value) {
  return value == "Unknown" ? 0 : std::stoull(value);  // "72 bits"
}

// Each type 17 handle opens a new device, and a handle of another type turns the reading off until
// the next one. From "\tSize: 512 MB" the colon is found at 5, so the key is the four characters
// after the tab and the value starts at 7.
std::vector<PrintedDevice> ParseMemorySection(const std::string& output) {
  std::vector<PrintedDevice> devices;
  bool inDevice = false;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Handle ")) {
      inDevice = line.find("DMI type 17,") != std::string::npos;
      if (inDevice) {
        devices.emplace_back();
      }
      continue;
    }
    const std::size_t colon = line.find(": ");
    // One tab marks a field of the structure, two tabs an item in a list below a field. The test
    // of inDevice also guarantees that devices is not empty when back() is called further down.
    if (!inDevice || !line.starts_with("\t") || line.starts_with("\t\t") || colon == std::string::npos) {
      continue;
    }
    const std::string key = line.substr(1, colon - 1);
    const std::string value = line.substr(colon + 2);
    PhysicalMemory& r = devices.back().record;
    // dmidecode shows strings with the firmware's padding.
    const std::string shown = value == "Not Specified" ? "" : std::string(text::TrimSpace(value));
    if (key == "Size") {
      // An empty or unknown slot stays in the list with size 0 and is marked, so that the caller
      // can leave it out of the expected modules.
      devices.back().populated = value != "No Module Installed" && value != "Unknown";
      r.SizeBytes = devices.back().populated ? PrintedSize(value) : 0;
    } else if (key == "Speed") {
      // The value is kept as printed, so a module of unknown speed expects the word "Unknown",
      // which is also what ParseSpeeds returns for it.
      r.Speed = value;
    } else if (key == "Manufacturer") {
      r.Manufacturer = shown;
    } else if (key == "Serial Number") {
      r.SerialNumber = shown;
    } else if (key == "Total Width") {
      r.TotalWidth = PrintedWidth(value);
    } else if (key == "Data Width") {
      r.DataWidth = PrintedWidth(value);
    }
  }
  return devices;
}

// What `... | grep "Speed"` leaves, as ExecuteBash returns it (trimmed).
std::string GrepSpeed(const std::string& output) {
  std::string kept;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("Speed") != std::string::npos) {
      kept += line + "\n";
    }
  }
  return std::string(text::TrimSpace(kept));
}

// dmidecode before 3.3 also printed speeds for empty slots.
std::string WithEmptySlotSpeeds(const std::string& output) {
  std::string changed;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    changed += line + "\n";
    if (line == "\tSize: No Module Installed") {
      changed += "\tSpeed: Unknown\n\tConfigured Clock Speed: Unknown\n";
    }
  }
  return changed;
}

// Every memory device of every real table, read from its sysfs pair with
// either layout of dmidecode's speeds, is what dmidecode prints for it:
// size, speed, maker, serial number and widths. Decoding the dump file of
// the same table gives the same records.
TEST(MemoryReader, RealTablesAgreeWithDmidecode) {
  const std::string dmidecode = testsupport::DmidecodeProgram();
  if (dmidecode.empty()) {
    GTEST_SKIP() << "dmidecode is not installed (scripts/install-deps.sh installs it): the comparison is skipped";
  }
  struct Table {
    std::string name;
    SmbiosBytes dump;
    std::string sysfsFixture;  // empty: a pair made of the dump
  };
  std::vector<Table> tables;
  for (const std::string& name : testsupport::kSmbiosDumps) {
    tables.push_back({name, testsupport::ReadBytes(testsupport::DumpPath(name)), ""});
  }
  // These go the other way round: Info reads the captured sysfs files as they are, and a dump is
  // put together from them because dmidecode is given a dump file.
  for (const std::string& name : testsupport::kSmbiosSysfs) {
    tables.push_back({name + " (sysfs)", testsupport::DumpOfSysfs(name), "smbios/" + name + "-sysfs"});
  }
  const testsupport::TempDir dir;
  for (const Table& t : tables) {
    const std::string path = dir.File("table.bin");
    testsupport::WriteFile(path, std::string(t.dump.begin(), t.dump.end()));
    auto run = testsupport::RunProcess({dmidecode, "--from-dump", path, "-t", "memory"}, {});
    ASSERT_EQ(run.exitStatus, 0) << t.name << ": " << run.err;
    std::vector<PhysicalMemory> want;
    for (const PrintedDevice& d : ParseMemorySection(run.out)) {
      if (d.populated) {
        want.push_back(d.record);
      }
    }
    // Without a populated device Info would move on to its other sources, and the comparison would
    // no longer be about the table.
    ASSERT_FALSE(want.empty()) << t.name;

    Tree tree;
    tree.AddTable(t.dump);
    // Both layouts come from the one run, the older one by rewriting its text, so a single
    // installed dmidecode covers the two.
    for (const auto& [layout, speeds] : {std::pair{"dmidecode 3.3 and later", GrepSpeed(run.out)},
                                         std::pair{"older dmidecode", GrepSpeed(WithEmptySlotSpeeds(run.out))}}) {
      const std::string where = t.name + ", " + layout;
      testsupport::FakeMachine machine(t.sysfsFixture.empty() ? tree.Root() : t.sysfsFixture);
      machine.env->SetBash(kSpeedCommand, speeds);
      auto [got, err] = Info(*machine.context);
      EXPECT_FALSE(err) << where << ": " << err.Text();
      EXPECT_EQ(got, want) << where;

      // This way takes no files: the dump's bytes are decoded directly. AssignSpeeds has to come
      // after FromStructures, whose records have no speed yet.
      auto [structures, decodeErr] = smbios::DecodeImage(t.dump);
      ASSERT_FALSE(decodeErr) << where;
      MemoryDevices fromDump = FromStructures(structures);
      AssignSpeeds(fromDump, ParseSpeeds(speeds));
      EXPECT_EQ(fromDump.Records, got) << where << ": the dump and the sysfs pair differ";
    }
  }
}

// Four slots, the first two empty: the older layout lists four speeds, and
// each module takes the speed of its own slot, not that of an empty one.
TEST(MemoryReader, EachModuleTakesItsOwnSlotsSpeed) {
  const MemoryDevices devices = FromStructures(testsupport::DumpStructures("gigabyte-ga-ma74gmt-s2-desktop"));
  // Maker and serial number are blank strings there.
  const std::vector<PhysicalMemory> modules = {Module(kGiB, "", "", "", 64, 64), Module(kGiB, "", "", "", 64, 64)};
  // The expected value holds the modules, the slot of each counted from 0, and the number of
  // slots: here slots 2 and 3 of 4. AssignSpeeds needs the last two to see whether the speeds are
  // listed by module or by slot.
  EXPECT_EQ(devices, (MemoryDevices{modules, {2, 3}, 4}));

  struct Case {
    std::string name;
    std::string output;
    std::vector<std::string> want;
  };
  // Two values equal the number of modules and are handed out in order. Four equal the number of
  // slots, so the values at 2 and 3 are taken. Three match neither and again go in order, which
  // gives the first module "Unknown". With one value the second module's speed stays empty. The
  // configured speed is not counted.
  const Case cases[] = {
      {"speeds of populated slots only", "Speed: 1066 MT/s\nSpeed: 800 MT/s", {"1066 MT/s", "800 MT/s"}},
      {"a speed for every slot",
       "Speed: Unknown\nSpeed: Unknown\nConfigured Clock Speed: Unknown\nSpeed: 1066 MT/s\nSpeed: 800 MT/s",
       {"1066 MT/s", "800 MT/s"}},
      {"neither count: by position among the modules",
       "Speed: Unknown\nSpeed: 1066 MT/s\nSpeed: 800 MT/s",
       {"Unknown", "1066 MT/s"}},
      {"fewer speeds than modules", "Speed: 1066 MT/s", {"1066 MT/s", ""}},
  };
  for (const Case& c : cases) {
    // AssignSpeeds writes into the records, so each case starts from a fresh copy. Otherwise a
    // speed from the case before could hide one that was not set.
    MemoryDevices withSpeeds = devices;
    AssignSpeeds(withSpeeds, ParseSpeeds(c.output));
    EXPECT_EQ(withSpeeds.Records[0].Speed, c.want[0]) << c.name;
    EXPECT_EQ(withSpeeds.Records[1].Speed, c.want[1]) << c.name;
  }
}

TEST(MemoryReader, SpeedLines) {
  struct Case {
    std::string name;
    std::string output;
    std::vector<std::string> want;
  };
  // A line with no value still takes a place in the list as an empty string, since the position of
  // a value decides which module gets it. Lines for the configured speed take none, in either
  // wording.
  const Case cases[] = {
      {"plain", "\tSpeed: 2133 MT/s\n\tConfigured Memory Speed: 2133 MT/s\n\tSpeed: Unknown", {"2133 MT/s", "Unknown"}},
      {"older wording", "Speed: 1600 MHz\nConfigured Clock Speed: 1600 MHz", {"1600 MHz"}},
      {"up to a further colon", "Speed: 2400 MT/s: x", {"2400 MT/s"}},
      {"no value", "Speed:\nSpeed:  \n", {"", ""}},
      {"a longer word is no speed", "Speeds: 1\nSpeed:fast\nSpeed:-1", {""}},
      {"carriage returns", "Speed: 800 MT/s\r\nSpeed: 667 MT/s\r\n", {"800 MT/s", "667 MT/s"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSpeeds(c.output), c.want) << c.name;
  }
}

// ---- The kernel's figures ----

TEST(MemoryTotals, BootLineAndBlockSize) {
  struct Case {
    std::string line;
    std::optional<std::uint64_t> want;
  };
  // The second figure is wanted, the total and not what is left available, and the word
  // "available" has to follow it. 18446744073709551616 is 2^64, one more than 64 bits can hold,
  // and must be refused instead of wrapping round to 0.
  const Case cases[] = {
      {"[    0.000000] Memory: 3963140K/4193716K available (14336K kernel code, 2380K rwdata)", 4193716 * 1024ULL},
      {"Dec 15 10:00:00 host kernel: [    0.000000] Memory: 1014548K/1048576K available (8192K kernel code)",
       1048576 * 1024ULL},
      {"<6>Memory: 513608k/513608k available, 10680k reserved, 0K highmem", 513608 * 1024ULL},
      {"Memory: 512MB = 512MB total", std::nullopt},
      {"Memory: 3963140K/4193716K", std::nullopt},
      {"Memory: K/4193716K available", std::nullopt},
      {"Memory: 1K/18446744073709551616K available", std::nullopt},
      {"Memory: 1K/-5K available", std::nullopt},
      {"systemd[1]: Reached target Memory: 1K/2K", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseBootMemoryLine(c.line), c.want) << c.line;
  }
  // The kernel writes this size in hexadecimal without a prefix: 8000000 is 134217728 bytes, or
  // 128 MiB. The second value is 2^31, one past the range of a signed 32-bit integer. Zero is
  // refused as well as text that is no plain hexadecimal number.
  EXPECT_EQ(ParseBlockSize("8000000\n"), 128 * kMiB);
  EXPECT_EQ(ParseBlockSize("80000000"), 2 * kGiB);
  EXPECT_EQ(ParseBlockSize("0"), std::nullopt);
  EXPECT_EQ(ParseBlockSize("0x8000000"), std::nullopt);
  EXPECT_EQ(ParseBlockSize(""), std::nullopt);
}

// ---- The collector's sources and fall-backs ----

const std::string kBlocks = "/sys/devices/system/memory/";

void AddBlocks(const Tree& tree, const std::vector<std::string>& states) {
  tree.Add(kBlocks + "block_size_bytes", "8000000\n");
  // This folder lies beside the blocks but is none and has no state file, so a reader has to pass
  // over it.
  tree.Add(kBlocks + "power/control", "auto\n");
  for (std::size_t i = 0; i < states.size(); ++i) {
    // The numbers go 0, 2, 4 and so on. A reader that counted up until a folder was missing would
    // stop after the first block.
    tree.Add(kBlocks + "memory" + std::to_string(i * 2) + "/state", states[i] + "\n");
  }
}

// One slot of the given size (0: empty, FFFFh: unknown), then the end of
// the table.
SmbiosBytes OneSlotTable(std::uint16_t size) {
  // Keeps the first 32 bytes of a real dump, puts new structures behind them and then corrects the
  // length and both checksums, so that the outcome depends on the slot's size and not on a damaged
  // header.
  SmbiosBytes dump = testsupport::ReadBytes(testsupport::DumpPath("qemu-pc-i440fx-seabios"));
  dump.resize(0x20);
  SmbiosBytes slot(0x28, 0);
  slot[0] = 17;
  slot[1] = 0x28;
  // The size is stored low byte first; FFFFh puts FF into both bytes.
  slot[0x0C] = static_cast<std::uint8_t>(size);
  slot[0x0D] = static_cast<std::uint8_t>(size >> 8);
  const SmbiosBytes end = {127, 4, 0xFF, 0xFE, 0, 0};
  dump.insert(dump.end(), slot.begin(), slot.end());
  // Two zero bytes close a structure that has no strings. Without them a decoder would read the
  // next structure as this one's strings.
  dump.insert(dump.end(), {0, 0});
  dump.insert(dump.end(), end.begin(), end.end());
  // The length is 40 + 2 + 6 = 48 bytes, so it fits in the low byte and the high byte is 0.
  dump[0x16] = static_cast<std::uint8_t>(dump.size() - 0x20);  // the table's length
  dump[0x17] = 0;
  // This sum goes first because its byte lies in the range the second one covers. The other way
  // round the second sum would no longer be right.
  testsupport::SetSum(dump, 0x10, 0x0F, 0x15);
  testsupport::SetSum(dump, 0, dump[5], 4);
  return dump;
}

TEST(MemoryCollector, SourcesInOrder) {
  const SmbiosBytes qemu = testsupport::ReadBytes(testsupport::DumpPath("qemu-pc-i440fx-seabios"));
  const std::string hostMemInfo = Real("meminfo/x86-3.7gb-host-with-swap.txt");
  const std::uint64_t hostMemTotal = 3742148 * 1024ULL;
  // The text stops where the reason given by the system begins, as the log is searched for it as a
  // fragment.
  const std::string noTable =
      "Error occurred while getting physical memory from SMBIOS.Cause : failed to decode SMBIOS structures: failed "
      "to open SMBIOS stream. Error: ";
  const std::string blank = "MEMORY-INFO : Received blank data for Memory Speed Info";
  const std::string noLibrary =
      "Error occurred while getting physical memory from GHW. Cause : reading MemTotal of /proc/meminfo: ";

  struct Case {
    std::string name;
    std::function<void(const Tree&)> files;
    // There are three states: no such command, a command that fails, and output that may be blank.
    // In the cases with a readable table the first two leave nothing in the log, while blank
    // output is logged. All three give up the table's modules.
    std::optional<Result<std::string>> speeds;  // none: dmidecode is not installed
    std::vector<PhysicalMemory> want;
    std::vector<std::string> logged;
    std::vector<std::string> notLogged;
    std::string error;  // the start of the collector's error
  };
  // The sources hold different amounts, so the size in the result tells which one answered: 512
  // MiB from the table, 4193716 KiB from kern.log, 1048576 KiB from dmesg and 3742148 KiB from
  // MemTotal.
  const std::vector<Case> cases = {
      {"the table's modules with dmidecode's speeds",
       [&](const Tree& t) {
         t.AddTable(qemu);
         t.Add("/proc/meminfo", hostMemInfo);
       },
       Result<std::string>{"Speed: Unknown\nConfigured Memory Speed: Unknown"},
       // QEMU does not know the widths.
       {Module(512 * kMiB, "Unknown", "QEMU")},
       {},
       {"SMBIOS", "GHW", "MEMORY-INFO"}},
      {"no table: the memory blocks online",
       [&](const Tree& t) {
         // Three of the five blocks count, 3 * 128 = 384 MiB; one that is going offline does not.
         // The canned speed is not put on this module, which stands for the whole memory and not
         // for a slot.
         AddBlocks(t, {"online", "offline", "online", "going-offline", "online"});
         t.Add("/var/log/kern.log", Real("boot-logs/kern.log"));
         t.Add("/proc/meminfo", hostMemInfo);
       },
       Result<std::string>{"Speed: Unknown"},
       {Module(3 * 128 * kMiB)},
       {noTable},
       {"GHW"}},
      {"no blocks online: the last boot in the kernel's log",
       [&](const Tree& t) {
         // The only block is offline, so the blocks add up to nothing. That counts as no answer,
         // not as a memory of size 0.
         AddBlocks(t, {"offline"});
         t.Add("/var/log/kern.log", Real("boot-logs/kern.log"));
         t.Add("/proc/meminfo", hostMemInfo);
       },
       std::nullopt,
       {Module(4193716 * 1024ULL)},
       {noTable},
       {"GHW"}},
      {"the boot copy of the log before the kernel's log",
       [&](const Tree& t) {
         t.Add("/var/log/dmesg", Real("boot-logs/dmesg"));
         t.Add("/var/log/kern.log", Real("boot-logs/kern.log"));
         t.Add("/proc/meminfo", hostMemInfo);
       },
       std::nullopt,
       {Module(1048576 * 1024ULL)},
       {noTable},
       {"GHW"}},
      {"neither blocks nor a log: MemTotal",
       [&](const Tree& t) {
         // A log that can be read but has no memory line must not end the search.
         t.Add("/var/log/kern.log", "Dec 15 10:00:00 host kernel: usb 1-1: new device\n");
         t.Add("/proc/meminfo", hostMemInfo);
       },
       std::nullopt,
       {Module(hostMemTotal)},
       {noTable},
       {"GHW"}},
      {"dmidecode not installed: the table's modules are dropped silently",
       [&](const Tree& t) {
         // The table does give a module here, but without speeds the whole answer goes to the next
         // source; the module is not returned with an empty speed.
         t.AddTable(qemu);
         t.Add("/proc/meminfo", hostMemInfo);
       },
       std::nullopt,
       {Module(hostMemTotal)},
       {},
       {"SMBIOS", "dmidecode", "MEMORY-INFO", "GHW"}},
      {"dmidecode failing",
       [&](const Tree& t) {
         t.AddTable(qemu);
         t.Add("/proc/meminfo", hostMemInfo);
       },
       Result<std::string>{"", MakeError("/dev/mem: Permission denied")},
       {Module(hostMemTotal)},
       {},
       {"SMBIOS", "dmidecode", "MEMORY-INFO", "GHW"}},
      {"dmidecode printing nothing",
       [&](const Tree& t) {
         t.AddTable(qemu);
         t.Add("/proc/meminfo", hostMemInfo);
       },
       Result<std::string>{""},
       {Module(hostMemTotal)},
       {blank},
       {"SMBIOS", "GHW"}},
      {"a table with empty slots only",
       [&](const Tree& t) {
         // A slot of size 0 gives no module. The collector moves on without a log entry, because
         // the table itself was readable.
         t.AddTable(OneSlotTable(0));
         t.Add("/proc/meminfo", hostMemInfo);
       },
       Result<std::string>{"Speed: Unknown"},
       {Module(hostMemTotal)},
       {},
       {"SMBIOS", "MEMORY-INFO", "GHW"}},
      {"a table whose only device has an unknown size",
       [&](const Tree& t) {
         // FFFFh marks an unknown size and must not come out as a module of 65535 units.
         t.AddTable(OneSlotTable(0xFFFF));
         t.Add("/proc/meminfo", hostMemInfo);
       },
       Result<std::string>{"Speed: Unknown"},
       {Module(hostMemTotal)},
       {},
       {"SMBIOS", "MEMORY-INFO", "GHW"}},
      {"a table without structures",
       [&](const Tree& t) {
         t.AddTable(qemu);
         // Has to follow AddTable, whose structures it replaces with an empty file while the entry
         // point stays. The table is then found but holds nothing, which is logged, unlike a table
         // of empty slots.
         t.Add("/sys/firmware/dmi/tables/DMI", "");
         t.Add("/proc/meminfo", hostMemInfo);
       },
       Result<std::string>{"Speed: Unknown"},
       {Module(hostMemTotal)},
       {"Error occurred while getting physical memory from SMBIOS.Cause : Received nil structure for physical memory"},
       {"GHW"}},
      {"no MemTotal line: the file's record of size 0",
       [&](const Tree& t) {
         // The online block is worth 128 MiB, yet the record has size 0: the blocks do not count
         // when MemTotal cannot be read. In the next case the same block does not help either, and
         // with no file at all the collector returns an error.
         AddBlocks(t, {"online"});
         t.Add("/proc/meminfo", "MemFree:          579108 kB\n");
       },
       std::nullopt,
       {Module(0)},
       {noTable, noLibrary + "no value in kB, mB or gB"},
       {}},
      {"no /proc/meminfo: the collector fails",
       [&](const Tree& t) { AddBlocks(t, {"online"}); },
       std::nullopt,
       {},
       {noTable, noLibrary},
       {},
       "Error occurred while reading file : /proc/meminfo. Reason : "},
  };
  for (const Case& c : cases) {
    // A new tree for each case keeps files of one case from serving as a source in the next.
    Tree tree;
    c.files(tree);
    testsupport::FakeMachine machine(tree.Root());
    if (c.speeds) {
      machine.env->SetBash(kSpeedCommand, c.speeds->value, c.speeds->err);
    }
    auto [got, err] = Info(*machine.context);
    EXPECT_EQ(got, c.want) << c.name;
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
    } else {
      // Only the start is compared, since the rest is the reason for the failed read.
      EXPECT_TRUE(err.Text().starts_with(c.error)) << c.name << ": " << err.Text();
    }
    const std::string log = machine.log->Text();
    for (const std::string& text : c.logged) {
      EXPECT_NE(log.find(text), std::string::npos) << c.name << ": no \"" << text << "\" in\n" << log;
    }
    for (const std::string& text : c.notLogged) {
      EXPECT_EQ(log.find(text), std::string::npos) << c.name << ": \"" << text << "\" in\n" << log;
    }
  }
}

}  // namespace
}  // namespace plugin::dal::memory
