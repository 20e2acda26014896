/*
 * Checks the SMBIOS decoder against real firmware tables, hand-built byte arrays and, where it is
 * installed, dmidecode. Real dumps go straight into DecodeImage, or are cut by Split into entry
 * point and table and served to GetData as sysfs files or as a simulated /dev/mem. MemoryMachine
 * swaps the file system of a fake machine for an in-memory one, so a test decides which source
 * GetData can find and how it fails. Smaller tables go to DecodeStructures, which needs no entry
 * point bytes, just a version. Expected values are written out by hand or come from a second
 * decode of the same bytes.
 */
#include "dal/smbios/Smbios.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/Process.h"
#include "support/SmbiosDumps.h"
#include "support/TestSupport.h"

namespace plugin::dal::smbios {
namespace {

using Bytes = testsupport::SmbiosBytes;
using testsupport::DmidecodeProgram;
using testsupport::DumpOfSysfs;
using testsupport::DumpPath;
using testsupport::ReadBytes;
using testsupport::Relocated;
using testsupport::SysfsTables;
const std::vector<std::string>& kDumps = testsupport::kSmbiosDumps;
const std::vector<std::string>& kSysfs = testsupport::kSmbiosSysfs;

// Copies by iterator range, so NUL bytes inside a table or entry point survive; going through a C
// string would stop at the first one.
std::string AsString(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// What the later readers take from a table: the last BIOS record, the
// system serial, the first baseboard, every chassis and processor type.
struct Summary {
  // Includes the end-of-table structure, which the decoder keeps in its result.
  std::size_t Count = 0;
  BIOSInformation Bios;
  std::string Serial;
  BaseboardInformation Board;
  std::vector<int> Chassis;
  std::vector<int> Processors;

  // Compares member by member, so the nested BIOS and baseboard types need their own equality.
  bool operator==(const Summary&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison of summaries
// fails; without it the failure message would show raw bytes.
void PrintTo(const Summary& s, std::ostream* os) {
  *os << "{Count=" << s.Count << " Bios={" << s.Bios.Vendor << "|" << s.Bios.Version << "|" << s.Bios.BiosVersion << "|"
      << s.Bios.ReleaseDate << "} Serial=[" << s.Serial << "] Board={" << s.Board.Manufacturer << "|" << s.Board.Product
      << "|" << s.Board.Version << "|" << s.Board.SerialNumber << "} Chassis=";
  for (int c : s.Chassis) {
    *os << c << ",";
  }
  *os << " Processors=";
  for (int p : s.Processors) {
    *os << p << ",";
  }
  *os << "}";
}

// A record type that is absent leaves its field at the default, which is why the expected
// summaries of some virtual machines name no serial or board.
Summary Summarise(const std::vector<Structure>& structures) {
  Summary s;
  s.Count = structures.size();
  // A flag rather than a test for an empty Board: a first baseboard whose strings are all blank
  // must still keep a second one from replacing it.
  bool board = false;
  for (const Structure& st : structures) {
    switch (st.Header.Type) {
      // Plain assignment, so a later type 0 record replaces an earlier one; type 1 behaves the
      // same way, unlike the baseboard below.
      case 0: s.Bios = st.BIOSInfo; break;
      case 1: s.Serial = st.BiosSerial; break;
      case 2:
        if (!board) {
          s.Board = st.BaseboardInfo;
          board = true;
        }
        break;
      case 3: s.Chassis.push_back(st.SystemEnclosure.Type); break;
      case 4: s.Processors.push_back(st.ProcessorType); break;
      default: break;
    }
  }
  return s;
}

// A memory image: a file's bytes from 0 and, optionally, more bytes placed
// over them or far above them with nothing stored in between (reads there
// give zeros).
// It refuses, as the kernel does for /dev/mem pages it guards, any read that
// reaches `refusedFrom` or beyond.
class ImageReader final : public Reader {
 public:
  // Both strings are kept by reference, so the caller must keep them alive and unmoved for as long
  // as the reader is used. OpenFile passes strings owned by the MemoryFileSystem, which therefore
  // has to outlive its readers.
  ImageReader(const std::string& low, std::uint64_t highAt, const std::string& high, std::uint64_t refusedFrom)
      : low_(low), highAt_(highAt), high_(high), refusedFrom_(refusedFrom) {}
  // Reads from the current position and moves it on by the count returned. Near the end the count
  // is shorter than asked, and at the end it is 0 without an error.
  Result<std::size_t> Read(char* buffer, std::size_t size) override {
    // A device with guarded pages goes on past them.
    std::uint64_t end = std::max<std::uint64_t>(low_.size(), high_.empty() ? 0 : highAt_ + high_.size());
    // The maximum value stands for no refused range. Adding 0x1000 to it would wrap round to
    // 0xFFF, so it is left out of the sum.
    if (refusedFrom_ != std::numeric_limits<std::uint64_t>::max()) {
      end = std::max(end, refusedFrom_ + 0x1000);
    }
    // The whole read fails even if it starts on allowed bytes, and the position stays where it
    // was. With refusedFrom_ at 0x124000 and the position at 0x123F00, 0x100 bytes can be read but
    // 0x101 cannot.
    if (pos_ + size > refusedFrom_) {
      return {0, SystemError("read", EPERM)};
    }
    // The inner minimum keeps the unsigned subtraction from wrapping when a seek went past the
    // end; the count is then 0.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - std::min(end, pos_)));
    for (std::size_t i = 0; i < n; ++i, ++pos_) {
      // The upper bytes are tried first, so they hide the lower ones where both exist. A table
      // placed at 0xFFF00 covers the last 0x100 bytes of a one-megabyte image and continues beyond
      // it. The first comparison also guards the subtraction in the second from wrapping.
      if (pos_ >= highAt_ && pos_ - highAt_ < high_.size()) {
        buffer[i] = high_[pos_ - highAt_];
      } else if (pos_ < low_.size()) {
        buffer[i] = low_[pos_];
      } else {
        // The gap costs no storage, which lets a test put a table near two gigabytes without
        // allocating that much.
        buffer[i] = 0;
      }
    }
    return {n, nullptr};
  }
  // The offset is absolute and is not checked; a position past the end shows up in the next Read
  // as 0 bytes.
  Result<std::uint64_t> Seek(std::uint64_t offset) override {
    pos_ = offset;
    return {offset, nullptr};
  }

 private:
  const std::string& low_;
  std::uint64_t highAt_;
  const std::string& high_;
  std::uint64_t refusedFrom_;
  std::uint64_t pos_ = 0;
};

// A file system holding only the files a test gives it.
class MemoryFileSystem final : public env::FileSystem {
 public:
  // Contents by full path. A reader opened from an entry refers to the stored string, so an entry
  // must not be changed or erased while its reader is in use.
  std::map<std::string, std::string> files;
  int statErrno = ENOENT;  // what Stat of a missing file fails with
  // Bytes of /dev/mem placed at an address above its file's bytes.
  std::uint64_t highAt = 0;
  // Left empty, it adds nothing to the image and highAt has no effect.
  std::string high;
  std::uint64_t refusedFrom = std::numeric_limits<std::uint64_t>::max();  // of every file

  // A file that exists is reported as a regular file readable by all (octal 0100444) with its true
  // size. For a missing one the errno is chosen by the test, since GetData treats "not there"
  // differently from "could not look".
  [[nodiscard]] Result<env::FileInfo> Stat(const std::string& path) const override {
    auto it = files.find(path);
    if (it == files.end()) {
      return {{}, SystemError("stat " + path, statErrno)};
    }
    return {{.Size = static_cast<std::int64_t>(it->second.size()), .Mode = 0100444}, nullptr};
  }
  // There are no symbolic links here, so both calls give the same answer.
  [[nodiscard]] Result<env::FileInfo> Lstat(const std::string& path) const override { return Stat(path); }
  [[nodiscard]] Result<std::vector<std::string>> ListDirectory(const std::string& path) const override {
    return {{}, SystemError("opendir " + path, ENOTDIR)};
  }
  [[nodiscard]] Result<std::string> ReadLink(const std::string& path) const override {
    return {{}, SystemError("readlink " + path, EINVAL)};
  }
  // A missing file fails with ENOENT whatever statErrno says, so a test can tell from the error
  // whether Stat or the open was the step that failed.
  [[nodiscard]] Result<std::unique_ptr<Reader>> OpenFile(const std::string& path) const override {
    auto it = files.find(path);
    if (it == files.end()) {
      return {nullptr, SystemError("open " + path, ENOENT)};
    }
    // The overlay and the refused range apply to /dev/mem; other paths are read straight from
    // their stored string.
    if (path != "/dev/mem") {
      return {std::make_unique<StringReader>(it->second), nullptr};
    }
    return {std::make_unique<ImageReader>(it->second, highAt, high, refusedFrom), nullptr};
  }
  // The size limit is ignored, so files of any length open the same way as through OpenFile.
  [[nodiscard]] Result<std::unique_ptr<Reader>> OpenUntrustedFile(const std::string& path,
                                                                  std::int64_t /*maxSize*/) const override {
    return OpenFile(path);
  }
};

// A machine whose files are only `fs`.
struct MemoryMachine {
  // Supplies the rest of a machine context, such as the log; its own files become unreachable once
  // the constructor replaces them.
  testsupport::FakeMachine fake{"smbios"};
  std::shared_ptr<MemoryFileSystem> fs = std::make_shared<MemoryFileSystem>();
  // The context shares ownership of fs, so files a test adds after construction are seen by later
  // calls on the context.
  MemoryMachine() { fake.context->Files = fs; }
  const core::MachineContext& context() const { return *fake.context; }
};

// The entry point and the table of a dump file.
std::pair<Bytes, Bytes> Split(const Bytes& dump) {
  // In a dump file the table address is an offset into the file itself, which is what allows it to
  // be used as an index below.
  auto [entry, err] = DecodeEntryPoint(dump);
  EXPECT_FALSE(err) << err.Text();
  // A 64-bit entry point may state a length beyond the end of the dump, so the end is clamped to
  // the file's size.
  const std::size_t end = std::min<std::size_t>(entry.TableAddress + entry.TableLength, dump.size());
  // The first 0x20 bytes hold the whole entry point, whose 32-bit form is 31 bytes long. The dump
  // must have at least that many.
  return {Bytes(dump.begin(), dump.begin() + 0x20),
          Bytes(dump.begin() + static_cast<long>(entry.TableAddress), dump.begin() + static_cast<long>(end))};
}

// Runs both ways into the decoder, a dump image and a sysfs pair, against values written out by
// hand.
TEST(Smbios, DecodesRealTables) {
  struct Case {
    std::string name;
    bool sysfs;  // read through GetData from the sysfs pair, else a dump
    Summary want;
  };
  const std::vector<Case> cases = {
      {"qemu-pc-i440fx-seabios",
       false,
       {.Count = 9,
        .Bios = {"SeaBIOS", "1.16.2-debian-1.16.2-1", "2.8", "04/01/2014"},
        .Chassis = {1},
        .Processors = {3}}},
      {"lenovo-thinkpad-t480s",
       false,
       {.Count = 63,
        .Bios = {"LENOVO", "N22ET52W (1.29 )", "3.0", "01/16/2019"},
        .Serial = "PC131TBF",
        .Board = {"LENOVO", "20L8S07A14", "SDK0J40697 WIN", "L1HF9380025"},
        .Chassis = {10},
        .Processors = {3}}},
      // Old firmware: blank strings stay as they are.
      {"gigabyte-ga-ma74gmt-s2-desktop",
       false,
       {.Count = 54,
        .Bios = {"Award Software International, Inc.", "F8", "2.4", "08/03/2010"},
        .Serial = " ",
        .Board = {"Gigabyte Technology Co., Ltd.", "GA-MA74GMT-S2", "x.x", " "},
        .Chassis = {3},
        .Processors = {3}}},
      {"qemu-q35-seabios",
       true,
       {.Count = 9,
        .Bios = {"SeaBIOS", "1.16.2-debian-1.16.2-1", "2.8", "04/01/2014"},
        .Chassis = {1},
        .Processors = {3}}},
      // The entry point's maximum is larger than the table, which ends
      // with its end-of-table structure.
      {"supermicro-x10dal-i",
       true,
       {.Count = 102,
        .Bios = {"American Megatrends Inc.", "2.0", "3.0", "12/18/2015"},
        .Serial = "0123456789",
        .Board = {"Supermicro", "X10DAL-i", "1.02", "ZM159S017443"},
        .Chassis = {17},
        .Processors = {3, 3}}},
  };
  for (const Case& c : cases) {
    Result<std::vector<Structure>> got;
    // The sysfs fixtures are directories with a machine's file layout, so they also exercise the
    // path lookup in GetData; a dump skips that and is decoded from memory.
    if (c.sysfs) {
      testsupport::FakeMachine machine("smbios/" + c.name + "-sysfs");
      got = GetData(*machine.context);
    } else {
      got = DecodeImage(ReadBytes(DumpPath(c.name)));
    }
    ASSERT_FALSE(got.err) << c.name << ": " << got.err.Text();
    EXPECT_EQ(Summarise(got.value), c.want) << c.name;
    // The terminating structure must come last: nothing after it may be decoded, and it must not
    // be dropped.
    EXPECT_EQ(got.value.back().Header.Type, kEndOfTableType) << c.name;
  }
}

TEST(Smbios, VersionFromTheEntryPoint) {
  testsupport::FakeMachine q35("smbios/qemu-q35-seabios-sysfs");
  EXPECT_EQ(getSmbiosVersionFromLibrary(*q35.context), "2.8");
  testsupport::FakeMachine dell("smbios/dell-precision-tower-3620-sysfs");
  EXPECT_EQ(getSmbiosVersionFromLibrary(*dell.context), "3.0");
  // With neither the sysfs files nor /dev/mem present, the version is an empty string rather than
  // an error.
  MemoryMachine none;
  EXPECT_EQ(getSmbiosVersionFromLibrary(none.context()), "");
}

// The same table read from a dump, from the sysfs pair and from /dev/mem
// with the entry point somewhere in the BIOS area gives the same
// structures.
TEST(Smbios, EverySourceGivesTheSameStructures) {
  std::size_t k = 0;
  for (const std::string& name : kDumps) {
    const Bytes dump = ReadBytes(DumpPath(name));
    auto [want, wantErr] = DecodeImage(dump);
    ASSERT_FALSE(wantErr) << name << ": " << wantErr.Text();
    auto [entry, table] = Split(dump);

    // This machine has no /dev/mem, so a result can come from the sysfs pair alone.
    MemoryMachine sysfs;
    sysfs.fs->files["/sys/firmware/dmi/tables/smbios_entry_point"] = AsString(entry);
    sysfs.fs->files["/sys/firmware/dmi/tables/DMI"] = AsString(table);
    auto [fromSysfs, sysfsErr] = GetData(sysfs.context());
    EXPECT_FALSE(sysfsErr) << name << ": " << sysfsErr.Text();
    EXPECT_TRUE(fromSysfs == want) << name << " from sysfs";

    // Moves the entry point for each dump but keeps it on the 16-byte grid that the search steps
    // over: 0xF0000 for the first dump, 0xF1010 for the second, 0xF2020 for the third. The
    // remainder keeps the start below 0x100000.
    const std::size_t entryAt = 0xF0000 + 16 * (k++ * 257 % 4096);
    // Uses k after the increment in the line above, so the first table lies at 0x40010 and the
    // next at 0x40020.
    const std::size_t tableAt = 0x40000 + 16 * k;
    Bytes memory(0x100000, 0);
    // The entry point from Split still gives the table's offset in the dump file, so it has to be
    // pointed at the new place before it goes into the image.
    Bytes moved = Relocated(entry, tableAt);
    std::copy(moved.begin(), moved.end(), memory.begin() + static_cast<long>(entryAt));
    std::copy(table.begin(), table.end(), memory.begin() + static_cast<long>(tableAt));
    // Without the sysfs entry Stat fails with ENOENT, and GetData goes on to /dev/mem.
    MemoryMachine devmem;
    devmem.fs->files["/dev/mem"] = AsString(memory);
    auto [fromMemory, memoryErr] = GetData(devmem.context());
    EXPECT_FALSE(memoryErr) << name << ": " << memoryErr.Text();
    EXPECT_TRUE(fromMemory == want) << name << " from /dev/mem, entry point at " << entryAt;
  }
}

// /dev/mem of a machine whose kernel does not export the tables: the entry
// point in the BIOS area and the table wherever it says, below the first
// megabyte, across its end or above it. A 64-bit entry point states only a
// maximum, which may reach past the file's end or into pages the kernel
// refuses to read.
TEST(Smbios, DevMemTablesAnywhere) {
  // A case places one dump's table at a chosen physical address and says from where on reads are
  // refused.
  struct Case {
    std::string name;
    Bytes dump;
    std::uint64_t tableAt;
    std::uint64_t refusedFrom;  // the first refused byte
    std::string error;          // the start of the error; empty: read
  };
  const Bytes t430 = ReadBytes(DumpPath("lenovo-thinkpad-t430"));        // 32-bit
  const Bytes t480s = ReadBytes(DumpPath("lenovo-thinkpad-t480s"));      // 64-bit
  const Bytes x10dal = testsupport::DumpOfSysfs("supermicro-x10dal-i");  // 64-bit, maximum beyond the table
  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  // The two refusal outcomes depend on the kind of length. A 32-bit entry point gives the exact
  // length, so having 0x100 readable bytes (0x123F00 to 0x124000) is an error. For the 64-bit
  // maximum, the 0x1BB0 bytes from 0x123450 to 0x125000 are enough, as the structures end before
  // the refusal. If the page with the table's start is refused, there is nothing to decode and the
  // read error is reported.
  const std::vector<Case> cases = {
      {"32-bit, below", t430, 0x9F000, kNone, ""},
      {"32-bit, across the first megabyte", t430, 0xFFF00, kNone, ""},
      {"32-bit, above", t430, 0x7FF01234, kNone, ""},
      {"64-bit, above", t480s, 0x100004, kNone, ""},
      {"64-bit, maximum past the file's end", x10dal, 0x123450, kNone, ""},
      {"64-bit, maximum into refused pages", x10dal, 0x123450, 0x125000, ""},
      {"32-bit, table reaching refused pages", t430, 0x123F00, 0x124000,
       "failed to open SMBIOS stream. Error: table at 0x123f00: read: "},
      {"64-bit, first page refused", x10dal, 0x123450, 0x123000,
       "failed to open SMBIOS stream. Error: table at 0x123450: read: "},
  };
  for (const Case& c : cases) {
    auto [want, wantErr] = DecodeImage(c.dump);
    ASSERT_FALSE(wantErr) << c.name;
    auto [entry, table] = Split(c.dump);
    // The stored file is the first megabyte, holding the entry point; the table comes from the
    // overlay, even when its address lies inside that megabyte.
    std::string memory(0x100000, '\0');
    const Bytes moved = Relocated(entry, c.tableAt);
    std::copy(moved.begin(), moved.end(), memory.begin() + 0xF0000);
    MemoryMachine devmem;
    devmem.fs->refusedFrom = c.refusedFrom;
    devmem.fs->highAt = c.tableAt;
    devmem.fs->high = AsString(table);
    devmem.fs->files["/dev/mem"] = memory;
    auto [got, err] = GetData(devmem.context());
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
      EXPECT_TRUE(got == want) << c.name;
    } else {
      // Only the start is compared, because the system's own wording of the errno follows.
      EXPECT_TRUE(err.Text().starts_with(c.error)) << c.name << ": " << err.Text();
    }
  }
}

// Follows GetData through its sources and checks that the error names the step that failed, with
// no structures returned.
TEST(Smbios, UnreadableMachinesGiveErrors) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    int statErrno;
    std::string want;
  };
  const std::string sysfsEntry = "/sys/firmware/dmi/tables/smbios_entry_point";
  Bytes memoryWithoutAnchor(0x100000, 0);
  memoryWithoutAnchor[0xF0008] = '_';  // "_SM" off the 16-byte grid is no entry point
  memoryWithoutAnchor[0xF0009] = 'S';
  memoryWithoutAnchor[0xF000A] = 'M';
  // Used three ways below: as it is, pointed at another address, and with one byte changed.
  const Bytes q35Entry = ReadBytes(SysfsTables("qemu-q35-seabios") + "smbios_entry_point");
  // For the table past the end, 0xF0000 zero bytes followed by the entry point put it at the first
  // address searched, and the file stops right after it. For the bad checksum, 4 anchor bytes and
  // 10 copied ones bring the text to offset 14, where "x" replaces one byte; the length stays the
  // same, so the checksum is what fails.
  const std::vector<Case> cases = {
      {"nothing at all", {}, ENOENT, "failed to open SMBIOS stream. Error: open /dev/mem: "},
      {"sysfs not searchable", {}, EACCES, "failed to open SMBIOS stream. Error: stat " + sysfsEntry + ": "},
      {"no entry point in /dev/mem",
       {{"/dev/mem", AsString(memoryWithoutAnchor)}},
       ENOENT,
       "failed to open SMBIOS stream. Error: no SMBIOS entry point between 0xf0000 and 0xfffff"},
      {"/dev/mem table past the end of the file",
       {{"/dev/mem", std::string(0xF0000, '\0') + AsString(Relocated(q35Entry, 0x7FFF0000))}},
       ENOENT,
       "failed to open SMBIOS stream. Error: table of 376 bytes at 0x7fff0000 is past the end of /dev/mem"},
      {"sysfs entry point without its table",
       {{sysfsEntry, AsString(q35Entry)}},
       ENOENT,
       "failed to open SMBIOS stream. Error: open /sys/firmware/dmi/tables/DMI: "},
      {"sysfs entry point with a bad checksum",
       {{sysfsEntry, "_SM_" + AsString(q35Entry).substr(4, 10) + "x" + AsString(q35Entry).substr(15)},
        {"/sys/firmware/dmi/tables/DMI", ""}},
       ENOENT,
       "failed to open SMBIOS stream. Error: SMBIOS entry point checksum mismatch"},
  };
  for (const Case& c : cases) {
    MemoryMachine machine;
    machine.fs->files = c.files;
    // EACCES must end the search with the stat error, while ENOENT lets it move on to /dev/mem.
    machine.fs->statErrno = c.statErrno;
    auto [got, err] = GetData(machine.context());
    EXPECT_TRUE(got.empty()) << c.name;
    EXPECT_TRUE(err.Text().starts_with(c.want)) << c.name << ": " << err.Text();
  }
}

TEST(Smbios, HostileTablesGiveErrors) {
  // A baseboard naming strings 1, 0 and 5 of its one string, an enclosure
  // with the chassis-lock flag set, and the end-of-table structure.
  const Bytes good = {2,   8, 0x10, 0,    1, 0, 5, 0, 'B', 'o', 'a', 'r', 'd', 0, 0, 3, 6, 0x11, 0, 0, 0x83, 0, 0,  //
                      127, 4, 0xFF, 0xFE, 0, 0};
  // Just a version: DecodeStructures gets the table bytes directly, so the address and length stay
  // unset.
  const EntryPoint entry{.Major = 2, .Minor = 7};
  struct Case {
    std::string name;
    Bytes table;
    std::string want;  // empty: decodes
  };
  // Offsets in the messages count from the table's start. In the last case the first structure
  // takes 4 header bytes and 2 NULs, so the stray byte is found at offset 6. A length of 30 less
  // the 4-byte header gives the 26 bytes reported as missing.
  const std::vector<Case> cases = {
      {"good", good, ""},
      {"length below the header", {1, 3, 0, 0, 0, 0}, "structure at offset 0: length 3 is shorter than its header"},
      {"no double NUL", {1, 4, 0, 0, 'a', 0, 'b', 0}, "structure at offset 0: string set not terminated"},
      {"formatted area past the end",
       {1, 30, 0, 0, 0, 0, 0, 0},
       "structure at offset 0: formatted area of 26 bytes cut short"},
      {"header cut short", {1, 4, 0, 0, 0, 0, 0x7F}, "structure at offset 6: header cut short"},
  };
  for (const Case& c : cases) {
    auto [got, err] = DecodeStructures(c.table, entry);
    if (c.want.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
      ASSERT_EQ(got.size(), 3U) << c.name;
      // String number 1 gives "Board"; 0 means no string and 5 is beyond the set, and both decode
      // to an empty string instead of failing the table.
      EXPECT_EQ(got[0].BaseboardInfo, (BaseboardInformation{.Manufacturer = "Board"})) << c.name;
      // The raw byte is 0x83; without its top bit, the lock flag, the type is 3.
      EXPECT_EQ(got[1].SystemEnclosure.Type, 3) << c.name;
    } else {
      EXPECT_TRUE(err.Text().starts_with(c.want)) << c.name << ": " << err.Text();
    }
  }

  // A real table cut anywhere: an error unless the cut falls between two
  // structures, never a read past the end.
  const Bytes table = Split(ReadBytes(DumpPath("lenovo-thinkpad-t430"))).second;
  auto [whole, wholeErr] = DecodeStructures(table, entry);
  ASSERT_FALSE(wholeErr);
  for (std::size_t cut = 0; cut < table.size(); ++cut) {
    auto [got, err] = DecodeStructures(std::span(table).first(cut), entry);
    if (!err) {
      // Any cut removes at least the last structure, so a decode that succeeds must give fewer
      // than the whole table.
      ASSERT_LT(got.size(), whole.size()) << "cut at " << cut;
    }
  }

  // Dumps whose entry point says more than the file holds.
  Bytes dump = ReadBytes(DumpPath("qemu-pc-i440fx-seabios"));
  // The entry point promises 388 bytes from 0x20, so the file would have to reach byte 420.
  const Bytes cutShort(dump.begin(), dump.end() - 10);
  EXPECT_TRUE(DecodeImage(cutShort).err.Text().starts_with(
      "failed to open SMBIOS stream. Error: table of 388 bytes at 0x20 is past the"));
  // Here the address itself lies outside the file, which is reported differently from a table that
  // starts inside and runs over. The new entry point is written over the old one in dump.
  Bytes pastEnd = Relocated(Bytes(dump.begin(), dump.begin() + 0x20), 0x10000);
  std::copy(pastEnd.begin(), pastEnd.end(), dump.begin());
  EXPECT_TRUE(DecodeImage(dump).err.Text().starts_with(
      "failed to open SMBIOS stream. Error: table address 0x10000 is past the"));
  EXPECT_TRUE(DecodeImage(Bytes(dump.begin(), dump.begin() + 20))
                  .err.Text()
                  .starts_with("failed to open SMBIOS stream. Error: SMBIOS entry point of 31 bytes cut short"));
  // Read afresh, because the entry point in dump was overwritten above.
  Bytes hostile = ReadBytes(DumpPath("qemu-pc-i440fx-seabios"));
  hostile[0x21] = 2;  // the first structure's length
  // The entry point is valid here, so the message starts with the decoding step rather than the
  // opening one. No system text is involved, which allows the full message to be compared.
  EXPECT_EQ(DecodeImage(hostile).err.Text(),
            "failed to decode SMBIOS structures: structure at offset 0: length 2 is shorter than its header");
}

// A memory device structure of `length` bytes with widths 72 and 64, the
// given size fields, maker string 1 and serial string `serial`, followed by
// its strings "Maker" and "Serial".
Bytes MemoryDevice(std::uint8_t length, std::uint16_t size, std::uint32_t extended = 0, std::uint8_t serial = 2) {
  Bytes s(length, 0);
  // Writes a value little-endian and drops the bytes that fall beyond the structure, so one list
  // of fields serves all lengths. For example, 8192 (0x2000) at 0x0C becomes 00 20.
  auto put = [&s](std::size_t at, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes && at + i < s.size(); ++i) {
      s[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  put(0, 17, 1);
  put(1, length, 1);
  put(0x08, 72, 2);
  put(0x0A, 64, 2);
  put(0x0C, size, 2);
  put(0x17, 1, 1);
  put(0x18, serial, 1);
  put(0x1C, extended, 4);
  // The strings are appended after the formatted area even if the structure is too short to refer
  // to them. Each ends in a NUL, and the extra NUL after the loop closes the set.
  for (const std::string text : {"Maker", "Serial"}) {
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
  }
  s.push_back(0);
  return s;
}

// The structure with FFFFh, the firmware's "unknown", as both widths.
Bytes WithUnknownWidths(Bytes structure) {
  // Covers the two 16-bit fields at 0x08 and 0x0A, so the structure must be at least 0x0C bytes
  // long. The size at 0x0C is untouched.
  std::fill(structure.begin() + 0x08, structure.begin() + 0x0C, 0xFF);
  return structure;
}

TEST(Smbios, DecodesMemoryDevices) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const MemoryDeviceInformation full{
      .Manufacturer = "Maker", .SerialNumber = "Serial", .TotalWidth = 72, .DataWidth = 64};
  // Works on a copy of the full device, so the cases differ from it in size alone.
  auto sized = [&full](std::uint64_t bytes) {
    MemoryDeviceInformation device = full;
    device.SizeInBytes = bytes;
    return device;
  };
  struct Case {
    std::string name;
    Bytes structure;
    std::optional<MemoryDeviceInformation> want;
  };
  // The size word counts MiB, or KiB when its top bit is set: 0x8000 + 512 means 512 KiB, or
  // 524288 bytes. 0x7FFF sends the decoder to the extended field, where 65536 means 65536 MiB.
  // 0xFFFF also has the top bit set, so it must be recognised as unknown before the KiB rule is
  // applied. A structure of 0x1A bytes gets no strings at all, while one of 0x1B does.
  const std::vector<Case> cases = {
      {"megabytes", MemoryDevice(0x28, 8192), sized(8192 * kMiB)},
      {"kilobytes", MemoryDevice(0x28, 0x8000 + 512), sized(524288)},
      {"extended size", MemoryDevice(0x28, 0x7FFF, 65536), sized(65536 * kMiB)},
      {"extended size of a structure too short for it", MemoryDevice(0x20, 0x7FFF, 65536), sized(0x7FFF * kMiB)},
      {"extended size of 0", MemoryDevice(0x28, 0x7FFF, 0), std::nullopt},
      {"empty slot", MemoryDevice(0x28, 0), std::nullopt},
      {"too short for a size", MemoryDevice(0x14, 4096), std::nullopt},
      {"too short for strings", MemoryDevice(0x1A, 4096),
       MemoryDeviceInformation{.SizeInBytes = 4096 * kMiB, .TotalWidth = 72, .DataWidth = 64}},
      {"unknown size", MemoryDevice(0x28, 0xFFFF), std::nullopt},
      {"unknown widths", WithUnknownWidths(MemoryDevice(0x28, 4096)),
       MemoryDeviceInformation{.Manufacturer = "Maker", .SerialNumber = "Serial", .SizeInBytes = 4096 * kMiB}},
      {"serial beyond the strings", MemoryDevice(0x1B, 4096, 0, 3),
       MemoryDeviceInformation{.Manufacturer = "Maker", .SizeInBytes = 4096 * kMiB, .TotalWidth = 72, .DataWidth = 64}},
  };
  for (const Case& c : cases) {
    // The version is left at its default, so these results rest on the structure's length and not
    // on the table's version. No end-of-table structure is needed either.
    auto [got, err] = DecodeStructures(c.structure, EntryPoint{});
    ASSERT_FALSE(err) << c.name << ": " << err.Text();
    ASSERT_EQ(got.size(), 1U) << c.name;
    EXPECT_EQ(got[0].MemoryDevice, c.want) << c.name;
  }
}

// The byte order of a system UUID follows the table's version; the
// placeholders are no UUID.
TEST(Smbios, SystemUUIDs) {
  // All sixteen bytes differ, so a byte that lands in the wrong place shows up in the text.
  const std::array<std::uint8_t, 16> bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const std::string inOrder = "00112233-4455-6677-8899-aabbccddeeff";
  // The first three fields, of 4, 2 and 2 bytes, are reversed one by one; the last eight bytes
  // keep their order.
  const std::string swapped = "33221100-5544-7766-8899-aabbccddeeff";
  struct Case {
    std::string name;
    EntryPoint entry;
    std::array<std::uint8_t, 16> bytes;
    std::string want;
  };
  std::array<std::uint8_t, 16> zeros{};
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xFF);
  std::array<std::uint8_t, 16> almostOnes = ones;
  // One differing bit is enough to make it a real UUID: the placeholder test must look at all
  // sixteen bytes.
  almostOnes[15] = 0xFE;
  // The change of byte order comes with 2.6. The minor versions 31 and 33 show that the odd values
  // are mapped before they are compared: taken as they are, both exceed 6 and would wrongly swap
  // the fields.
  const std::vector<Case> cases = {
      {"2.5: in order", {.Major = 2, .Minor = 5}, bytes, inOrder},
      {"2.6: fields little-endian", {.Major = 2, .Minor = 6}, bytes, swapped},
      {"2.8", {.Major = 2, .Minor = 8}, bytes, swapped},
      {"3.0", {.Is64Bit = true, .Major = 3, .Minor = 0}, bytes, swapped},
      {"2.31 means 2.3", {.Major = 2, .Minor = 31}, bytes, inOrder},
      {"2.33 means 2.3", {.Major = 2, .Minor = 33}, bytes, inOrder},
      {"2.51 means 2.6", {.Major = 2, .Minor = 51}, bytes, swapped},
      {"all 00: not settable", {.Major = 2, .Minor = 8}, zeros, ""},
      {"all FF: not present", {.Major = 2, .Minor = 8}, ones, ""},
      {"all but one FF", {.Major = 2, .Minor = 5}, almostOnes, "ffffffff-ffff-ffff-ffff-fffffffffffe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatUUID(c.bytes, c.entry), c.want) << c.name;
  }

  // A type-1 structure of SMBIOS 2.0 ends before the UUID.
  Bytes system(0x18, 0);
  system[0] = 1;
  std::copy(bytes.begin(), bytes.end(), system.begin() + 8);
  // The UUID starts at 8 and takes 16 bytes, so 0x18 is the shortest length that holds it. At 0x17
  // its last byte is missing, and a partial UUID must give an empty string, as must 0x08, where it
  // is absent.
  for (std::uint8_t length : {0x18, 0x17, 0x08}) {
    Bytes structure(system.begin(), system.begin() + length);
    structure[1] = length;
    // Two NULs form an empty string set, without which the structure would count as unterminated.
    structure.insert(structure.end(), {0, 0});
    auto [got, err] = DecodeStructures(structure, EntryPoint{.Major = 2, .Minor = 8});
    ASSERT_FALSE(err) << err.Text();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].SystemUUID, length == 0x18 ? swapped : "") << "length " << int{length};
  }
}

// ---- dmidecode as the independent reader ----

// One structure as `dmidecode -u` prints it.
struct Printed {
  std::uint16_t handle = 0;
  Bytes data;  // header and formatted area
  // Held without their closing NULs, to match the decoder's strings.
  std::vector<Bytes> strings;
};

// Splits on white space and reads each word as base 16. std::stoul throws on a word that does not
// begin with a hex number, so the caller must pass lines of bytes and not a string's text.
Bytes HexBytes(const std::string& line) {
  Bytes bytes;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

// Walks the output line by line as a small state machine: a handle line opens a new structure, the
// two headings choose where the following bytes go, and double-tabbed lines carry the bytes. Other
// lines are passed over.
std::vector<Printed> ParseRawOutput(const std::string& output) {
  std::vector<Printed> printed;
  enum { None, Data, Strings } section = None;
  bool textLineNext = false;  // after a string's bytes comes its text
  // Lives outside the loop because the bytes of a long string can be spread over several lines.
  Bytes current;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Handle 0x")) {
      // "Handle 0x" is nine characters long, so the four hex digits start at index 9; "0010" gives
      // 16.
      printed.push_back({static_cast<std::uint16_t>(std::stoul(line.substr(9, 4), nullptr, 16)), {}, {}});
      section = None;
    } else if (line == "\tHeader and Data:") {
      section = Data;
    } else if (line == "\tStrings:") {
      section = Strings;
      textLineNext = false;
    } else if (line.starts_with("\t\t") && !printed.empty()) {
      if (section == Data) {
        Bytes bytes = HexBytes(line);
        printed.back().data.insert(printed.back().data.end(), bytes.begin(), bytes.end());
      } else if (section == Strings) {
        // Skips the readable form of the string just finished; parsed as hex it would throw or add
        // false bytes.
        if (textLineNext) {
          textLineNext = false;
          continue;
        }
        Bytes bytes = HexBytes(line);
        current.insert(current.end(), bytes.begin(), bytes.end());
        // The closing NUL marks the end of a string. Bytes 42 6F 61 72 64 00 are stored as the
        // five of "Board", and the next line is then taken as its text. A line without the NUL
        // leaves current to be continued.
        if (!current.empty() && current.back() == 0) {
          current.pop_back();
          printed.back().strings.push_back(current);
          current.clear();
          textLineNext = true;
        }
      }
    }
  }
  return printed;
}

// A structure's bytes from its header to its last string's NUL.
Bytes Flatten(const Bytes& data, const std::vector<Bytes>& strings) {
  Bytes all = data;
  for (const Bytes& s : strings) {
    all.insert(all.end(), s.begin(), s.end());
    all.push_back(0);
  }
  return all;
}

// Every structure dmidecode prints is decoded alike: handle, type, length,
// formatted area and every string, and the values read from types 0 to 3
// are the strings dmidecode shows at their offsets.
TEST(Smbios, AgreesWithDmidecode) {
  const std::string dmidecode = DmidecodeProgram();
  // An absent program skips the test instead of failing it, as the other tests do not depend on
  // it.
  if (dmidecode.empty()) {
    GTEST_SKIP() << "dmidecode is not installed (scripts/install-deps.sh installs it): the comparison is skipped";
  }
  std::vector<std::pair<std::string, Bytes>> tables;
  for (const std::string& name : kDumps) {
    tables.emplace_back(name, ReadBytes(DumpPath(name)));
  }
  for (const std::string& name : kSysfs) {
    tables.emplace_back(name + " (sysfs)", DumpOfSysfs(name));
  }
  const testsupport::TempDir dir;
  for (const auto& [name, dump] : tables) {
    const std::string path = dir.File("table.bin");
    testsupport::WriteFile(path, AsString(dump));
    auto run = testsupport::RunProcess({dmidecode, "--from-dump", path, "-u"}, {});
    ASSERT_EQ(run.exitStatus, 0) << name << ": " << run.err;
    const std::vector<Printed> want = ParseRawOutput(run.out);
    auto [got, err] = DecodeImage(dump);
    ASSERT_FALSE(err) << name << ": " << err.Text();
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Structure& s = got[i];
      const Printed& p = want[i];
      const std::string where = name + " structure " + std::to_string(i);
      // The header checks below index into these bytes, so fewer than the four header bytes must
      // end the test here.
      ASSERT_GE(p.data.size(), 4U) << where;
      EXPECT_EQ(s.Header.Handle, p.handle) << where;
      EXPECT_EQ(s.Header.Type, p.data[0]) << where;
      EXPECT_EQ(s.Header.Length, p.data[1]) << where;
      // Formatted leaves out the header, so its four bytes are rebuilt in front, the handle with
      // its low byte first: 0x0010 becomes 10 00.
      Bytes data = {s.Header.Type, s.Header.Length, static_cast<std::uint8_t>(s.Header.Handle),
                    static_cast<std::uint8_t>(s.Header.Handle >> 8)};
      data.insert(data.end(), s.Formatted.begin(), s.Formatted.end());
      std::vector<Bytes> strings;
      for (const std::string& text : s.Strings) {
        strings.emplace_back(text.begin(), text.end());
      }
      if (p.data.size() != p.data[1]) {
        // dmidecode repairs a length some firmware gets wrong; the bytes
        // still agree.
        EXPECT_EQ(Flatten(data, strings), Flatten(p.data, p.strings)) << where;
        // The offsets used below would not match a repaired structure, so the field checks are
        // left out for it.
        continue;
      }
      EXPECT_EQ(data, p.data) << where;
      EXPECT_EQ(strings, p.strings) << where;

      // Repeats the lookup rule independently of the decoder: the byte at the offset is a string
      // number counted from 1, so 1 means strings[0]. An offset past the data, a 0 or a number
      // beyond the set gives an empty string.
      auto text = [&](std::size_t offset) {
        const std::size_t n = offset < p.data.size() ? p.data[offset] : 0;
        return n == 0 || n > p.strings.size() ? std::string() : AsString(p.strings[n - 1]);
      };
      switch (s.Header.Type) {
        case 0:
          EXPECT_EQ(s.BIOSInfo.Vendor, text(4)) << where;
          EXPECT_EQ(s.BIOSInfo.Version, text(5)) << where;
          EXPECT_EQ(s.BIOSInfo.ReleaseDate, text(8)) << where;
          break;
        case 1: EXPECT_EQ(s.BiosSerial, text(7)) << where; break;
        case 2: EXPECT_EQ(s.BaseboardInfo, (BaseboardInformation{text(4), text(5), text(6), text(7)})) << where; break;
        // The mask removes the lock flag, as the decoder does, and a structure too short to hold
        // the byte at offset 5 is expected to give 0.
        case 3: EXPECT_EQ(s.SystemEnclosure.Type, p.data.size() > 5 ? p.data[5] & 0x7F : 0) << where; break;
        default: break;
      }
    }
  }
}

}  // namespace
}  // namespace plugin::dal::smbios
