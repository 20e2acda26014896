/*
 * Checks how processor records are put together from /proc/cpuinfo, the cpufreq files, lscpu,
 * dmidecode and the firmware table. The text of cpuinfo becomes one CpuEntry per logical
 * processor, entries with the same physical id become one AssetProcessor, and the thread count
 * from lscpu then turns cores into logical processors. Most collector tests run on a FakeMachine,
 * which serves files from a fixture folder and answers only the commands registered with it. Other
 * tests call the parsing steps directly with short texts. Only an unreadable or malformed cpuinfo
 * is expected to fail the collector; absent tools leave default values.
 */
#include "dal/processor/ProcessorDal.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::processor {

// Failures show the entry field by field.
void PrintTo(const CpuEntry& e, std::ostream* os) {
  *os << "{Index=" << e.Index << " Vendor=" << e.Vendor << " Family=" << e.Family << " PhysicalID=" << e.PhysicalID
      << " Cores=" << e.Cores << " ModelName=" << e.ModelName << " Mhz=" << e.Mhz << "}";
}

namespace {

using resourceModel::asset::AssetProcessor;

// The fields a processor record gets from one machine; the rest is the same
// for every record built without firmware tables.
struct Package {
  // The defaults describe the poorest machine: one core, one thread, no clock and no vendor. A
  // case therefore names only what its cpuinfo adds.
  std::string Product;
  std::int32_t Cores = 1;
  double Mhz = 0;
  std::int32_t Family = 0;
  std::string Vendor;
  // The physical id of the package, kept as text; it stays empty when cpuinfo has none.
  std::string Serial;
  // The index of the package's first logical processor, not the socket number. On the dual-socket
  // machine the record with serial "1" has level 0.
  std::int32_t Level = 0;
  // Cores times threads per core.
  std::int32_t Logical = 1;
  std::string Version;
};

// Each package gives a record of its own, so NumberOfProcessors is 1 in each. The type is
// "Unknown" because these machines have no firmware table to read it from.
AssetProcessor Record(const Package& p) {
  AssetProcessor r;
  r.Product = p.Product;
  r.NumberOfProcessors = 1;
  r.NumberOfCores = p.Cores;
  r.ClockSpeedMhz = p.Mhz;
  r.Family = p.Family;
  r.Manufacturer = p.Vendor;
  r.ProcessorType = "Unknown";
  r.SerialNumber = p.Serial;
  r.Level = p.Level;
  r.NumberOfLogicalProcessors = p.Logical;
  r.Version = p.Version;
  return r;
}

std::vector<AssetProcessor> Records(std::initializer_list<Package> packages) {
  std::vector<AssetProcessor> records;
  for (const Package& p : packages) {
    records.push_back(Record(p));
  }
  return records;
}

// Only the thread count varies. The other figures stay at 8 CPUs and 4 cores for every machine, so
// a collector that used them would miss the expected 12 logical processors of the Ryzen case.
std::string Lscpu(int threadsPerCore) {
  return "Architecture:            x86_64\nCPU(s):                  8\nThread(s) per core:      " +
         std::to_string(threadsPerCore) + "\nCore(s) per socket:      4\n";
}

TEST(ProcessorInfo, RealMachines) {
  struct Case {
    std::string fixture;
    int threadsPerCore;  // what lscpu reports; 0: lscpu is missing
    std::vector<AssetProcessor> want;
  };
  const std::string armv7r4 = "ARMv7 Processor rev 4 (v7l)";
  // Logical counts follow from cores and threads: 6 * 2 = 12 for the Ryzen, 4 * 1 = 4 for the
  // Atom, 4 * 2 = 8 for the laptop. Without lscpu one thread per core is assumed. The order of the
  // records is that of the first logical processor of each package.
  const Case cases[] = {
      // Every 32-bit Arm board is one package with no physical id.
      {"armv6-raspberrypi-zero", 0, Records({{.Product = "ARMv6-compatible processor rev 7 (v6l)"}})},
      {"armv7-arndale-exynos5250", 0, Records({{.Product = armv7r4}})},
      {"armv7-beagleboard-xm", 0, Records({{.Product = "ARMv7 Processor rev 2 (v7l)"}})},
      {"armv7-raspberrypi3-32bit", 1, Records({{.Product = armv7r4}})},
      // The clock comes from cpu0's cpuinfo_max_freq (kHz).
      {"armv7-raspberrypi2", 0, Records({{.Product = "ARMv7 Processor rev 5 (v7l)", .Mhz = 900}})},
      // The name is on a "Processor" line before the per-CPU blocks.
      {"armv7-pandaboard-es-legacy", 0, Records({{.Product = "ARMv7 Processor rev 10 (v7l)"}})},
      {"armv7-odroid-u2-legacy", 0, Records({{.Product = "ARMv7 Processor rev 0 (v7l)"}})},
      // A uniprocessor kernel of that age writes no "processor" line at
      // all: the "Processor" line still names the one processor.
      {"armv6-raspberrypi1-legacy", 0, Records({{.Product = "ARMv6-compatible processor rev 7 (v6l)"}})},
      {"armv7-freescale-imx51-babbage-legacy", 0, Records({{.Product = "ARMv7 Processor rev 5 (v7l)"}})},
      {"x86-amd-ryzen5-1600-desktop", 2,
       Records({{.Product = "AMD Ryzen 5 1600 Six-Core Processor",
                 .Cores = 6,
                 .Mhz = 1550,
                 .Family = 23,
                 .Vendor = "AuthenticAMD",
                 .Serial = "0",
                 .Logical = 12}})},
      {"x86-intel-atom-z8350-tablet", 1,
       Records({{.Product = "Intel(R) Atom(TM) x5-Z8350  CPU @ 1.44GHz",
                 .Cores = 4,
                 .Mhz = 560,
                 .Family = 6,
                 .Vendor = "GenuineIntel",
                 .Serial = "0",
                 .Logical = 4}})},
      {"x86-intel-core-i7-8650u-laptop", 2,
       Records({{.Product = "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz",
                 .Cores = 4,
                 .Mhz = 799.998,
                 .Family = 6,
                 .Vendor = "GenuineIntel",
                 .Serial = "0",
                 .Logical = 8}})},
      // Two sockets; logical processor 0 sits on socket 1.
      {"x86-intel-xeon-l5640-dual-socket", 2,
       Records({{.Product = "Intel(R) Xeon(R) CPU           L5640  @ 2.27GHz",
                 .Cores = 6,
                 .Mhz = 1596,
                 .Family = 6,
                 .Vendor = "GenuineIntel",
                 .Serial = "1",
                 .Level = 0,
                 .Logical = 12},
                {.Product = "Intel(R) Xeon(R) CPU           L5640  @ 2.27GHz",
                 .Cores = 6,
                 .Mhz = 1610.861,
                 .Family = 6,
                 .Vendor = "GenuineIntel",
                 .Serial = "0",
                 .Level = 1,
                 .Logical = 12}})},
      // Each virtual CPU is a socket of its own.
      {"x86-kvm-guest-skylake-ibrs", 1,
       Records({{.Product = "Intel Xeon Processor (Skylake, IBRS)",
                 .Mhz = 2593.904,
                 .Family = 6,
                 .Vendor = "GenuineIntel",
                 .Serial = "0"},
                {.Product = "Intel Xeon Processor (Skylake, IBRS)",
                 .Mhz = 2593.904,
                 .Family = 6,
                 .Vendor = "GenuineIntel",
                 .Serial = "1",
                 .Level = 1}})},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine("processor/" + c.fixture);
    // A command that is not registered fails to start, which is how a missing lscpu is played.
    if (c.threadsPerCore > 0) {
      machine.env->SetBash("lscpu", Lscpu(c.threadsPerCore));
    }
    auto [got, err] = fetchProcessorInfo(*machine.context);
    EXPECT_FALSE(err) << c.fixture << ": " << err.Text();
    EXPECT_EQ(got, c.want) << c.fixture;
  }
}

TEST(ProcessorInfo, ToolsAndFiles) {
  // The fake looks commands up by program and arguments, so this text must match the collector's
  // pipeline exactly.
  const std::string dmidecode = "dmidecode -t processor | grep Version";
  {
    // Two sockets, two version lines: one each, in order.
    testsupport::FakeMachine machine("processor/x86-kvm-guest-skylake-ibrs");
    machine.env->SetCommand("bash", {"-c", dmidecode}, "\tVersion: pc-i440fx-7.2\n\tVersion: pc-q35-7.2\n");
    auto [got, err] = fetchProcessorInfo(*machine.context);
    ASSERT_FALSE(err);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0].Version, "pc-i440fx-7.2");
    EXPECT_EQ(got[1].Version, "pc-q35-7.2");
    // lscpu was not registered in this block, so its failure must appear in the log while the
    // collection still succeeds.
    EXPECT_NE(machine.log->Text().find("Unable to execute command lscpu"), std::string::npos)
        << "a missing lscpu is logged";
  }
  {
    // A failing dmidecode leaves the versions empty and logs nothing.
    testsupport::FakeMachine machine("processor/armv7-raspberrypi2");
    // lscpu is registered here so that its own failure message cannot appear; the empty log below
    // then speaks for dmidecode alone.
    machine.env->SetBash("lscpu", Lscpu(1));
    machine.env->SetCommand("bash", {"-c", dmidecode}, "", MakeError("exit status 1"));
    auto [got, err] = fetchProcessorInfo(*machine.context);
    ASSERT_FALSE(err);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].Version, "");
    EXPECT_EQ(machine.log->Text(), "");
  }
  {
    testsupport::FakeMachine machine("processor/no-such-machine");
    auto [got, err] = fetchProcessorInfo(*machine.context);
    EXPECT_TRUE(err) << "a missing /proc/cpuinfo fails the collector";
    EXPECT_TRUE(got.empty());
  }
}

TEST(ProcessorInfo, RootsOfProcAndSys) {
  testsupport::TempDir root;
  std::filesystem::create_directories(root.Path() / "host/proc");
  std::filesystem::create_directories(root.Path() / "host/sys/devices/system/cpu/cpu3/cpufreq");
  // The index 3 selects the cpu3 folder, and the frequency found there replaces the 800 MHz given
  // here.
  testsupport::WriteFile(root.File("host/proc/cpuinfo"), "processor\t: 3\ncpu MHz\t\t: 800.000\n");
  // Hertz, not kilohertz: divided once more.
  testsupport::WriteFile(root.File("host/sys/devices/system/cpu/cpu3/cpufreq/cpuinfo_max_freq"), "1500000000\n");
  // Paths are resolved below the temporary folder, so /host/proc means the folder created above
  // and not one of the real machine.
  const auto files = std::make_shared<env::RootedFileSystem>(root.Path().string(), env::GetFileSystem());

  auto [entries, err] = ReadCpuInfo(*files, CpuInfoRoots{"/host/proc", "/host/sys"});
  ASSERT_FALSE(err) << err.Text();
  // 1500000000 / 1000 = 1500000 is still far too large for a clock in MHz, so a second division
  // gives 1500.
  EXPECT_EQ(entries, (std::vector<CpuEntry>{{.Index = 3, .Mhz = 1500}}));
  EXPECT_TRUE(ReadCpuInfo(*files, CpuInfoRoots{}).err) << "nothing under the default roots";

  // The collector reads under the roots its context carries.
  testsupport::FakeMachine machine("processor/no-such-machine");
  // Both the file system and the roots are replaced, so nothing of the fixture name given above
  // matters for reading cpuinfo.
  machine.context->Files = files;
  machine.context->CpuRoots = {"/host/proc", "/host/sys"};
  auto [records, fetchErr] = fetchProcessorInfo(*machine.context);
  ASSERT_FALSE(fetchErr) << fetchErr.Text();
  EXPECT_EQ(records, Records({{.Mhz = 1500, .Level = 3}}));
}

TEST(ProcessorInfo, RootsFromEnvironment) {
  struct Case {
    const char* proc;  // nullptr: unset
    const char* sys;
    CpuInfoRoots want;
  };
  // An empty variable counts as unset: the third case falls back to /proc while still taking its
  // other root from the environment.
  const Case cases[] = {
      {nullptr, nullptr, {"/proc", "/sys"}},
      {"/host/proc", "/host/sys", {"/host/proc", "/host/sys"}},
      {"", "/host/sys", {"/proc", "/host/sys"}},
  };
  for (const auto& c : cases) {
    // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs here.
    c.proc != nullptr ? setenv("HOST_PROC", c.proc, 1) : unsetenv("HOST_PROC");
    c.sys != nullptr ? setenv("HOST_SYS", c.sys, 1) : unsetenv("HOST_SYS");
    EXPECT_EQ(core::HostRootsFromEnvironment(), c.want) << (c.proc ? c.proc : "unset");
    // NOLINTEND(concurrency-mt-unsafe)
  }
  // The environment belongs to the whole process, so values left by the last case would reach
  // tests that run later.
  unsetenv("HOST_PROC");  // NOLINT(concurrency-mt-unsafe)
  unsetenv("HOST_SYS");   // NOLINT(concurrency-mt-unsafe)
}

TEST(ParseCpuInfo, Entries) {
  struct Case {
    std::string name;
    std::string input;
    // An empty list expects no entry at all, while a list holding {} expects one entry with
    // default values.
    std::vector<CpuEntry> want;
  };
  // A "processor" line opens an entry and later lines fill it, with the last value for a key
  // winning: "fast" replaces the readable clock 1200.5 and leaves 0. In the POWER8 case the
  // processor name sets the vendor, overriding the x from vendor_id. Stepping, cache size and
  // revision appear in no expected entry; they only have to parse.
  const Case cases[] = {
      {"empty", "", {}},
      {"lines without a colon are ignored", "processor 0\nmodel name\n\nno colon here\n", {}},
      {"values before the first processor belong to no entry", "model name : early\nprocessor : 0\n", {{}}},
      {"cpu cores defaults to 1 and the clock to 0",
       "processor : 7\nvendor_id : GenuineIntel\n",
       {{.Index = 7, .Vendor = "GenuineIntel"}}},
      {"key and value trimmed, value kept whole after the first colon",
       "processor\t:\t0\r\nmodel name\t:  Board: rev 2  \r\n",
       {{.ModelName = "Board: rev 2"}}},
      {"a Processor line names the entries that follow",
       "Processor : Old Arm\nprocessor : 0\nprocessor : 1\nmodel name : Newer\n",
       {{.ModelName = "Old Arm"}, {.Index = 1, .ModelName = "Newer"}}},
      {"a Processor line completes the open entry; later values are dropped",
       "processor : 0\nProcessor : Late name\nmodel name : dropped\nprocessor : 1\n",
       {{}, {.Index = 1, .ModelName = "Late name"}}},
      {"clock in MHz, vendorId, cpu",
       "processor : 0\nvendorId : Acme\ncpu : Acme 1\nclock : 3425.000000MHz\n",
       {{.Vendor = "Acme", .ModelName = "Acme 1", .Mhz = 3425}}},
      {"an unreadable clock is 0", "processor : 0\ncpu MHz : 1200.5\ncpu MHz : fast\n", {{}}},
      {"POWER8 names the vendor and family",
       "processor : 0\nvendor_id : x\ncpu : POWER8E (raw), altivec supported\nrevision : 2.1 (pvr 004b 0201)\n",
       {{.Vendor = "IBM", .Family = "POWER", .ModelName = "POWER8E (raw), altivec supported"}}},
      {"numbers that are only checked",
       "processor : 0\nstepping : 10\ncache size : 8192 KB\nrevision : 3\ncpu family : 6\nphysical id : 1\ncpu cores : "
       "4\n",
       {{.Family = "6", .PhysicalID = "1", .Cores = 4}}},
  };
  for (const auto& c : cases) {
    auto [got, err] = ParseCpuInfo(c.input);
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ParseCpuInfo, ValuesThatMustBeIntegers) {
  // Numbers are checked even where their value is not kept, as with stepping. The cache size is
  // accepted with KB but not with MB, and the last case shows that a bad core count fails before
  // any processor has been opened.
  const std::string cases[] = {
      "processor : zero\n",
      "processor : 0\ncpu cores : four\n",
      "processor : 0\nstepping : unknown\n",
      "processor : 0\nrevision : r2.1\n",
      "processor : 0\ncache size : 8 MB\n",
      "cpu cores : x\nprocessor : 0\n",
  };
  for (const auto& input : cases) {
    auto [got, err] = ParseCpuInfo(input);
    EXPECT_TRUE(err) << input;
    // Entries read before the bad value are dropped, so a caller never gets a partial list with an
    // error.
    EXPECT_TRUE(got.empty()) << input;
  }
}

TEST(ProcessorHelpers, MaxFreqMhz) {
  struct Case {
    std::string content;
    std::optional<double> want;
  };
  // The file normally holds kHz: 1500000 / 1000 = 1500. A result that is still huge is divided
  // again, so 1500000000 also gives 1500, whereas 9999 is kept as a plausible clock. Blanks around
  // the number are ignored, and text that is no number gives no value instead of 0.
  const Case cases[] = {
      {"1500000\n", 1500}, {"1500000000\n", 1500}, {"9999000", 9999},
      {" 600000 \n", 600}, {"", std::nullopt},     {"n/a\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaxFreqMhz(c.content), c.want) << c.content;
  }
}

TEST(ProcessorHelpers, ThreadsPerCore) {
  struct Case {
    std::string output;
    std::int32_t want;
  };
  // The label matches in any case. A missing line or a line without a colon counts as 1, but a
  // value that is no number gives 0.
  const Case cases[] = {
      {Lscpu(2), 2}, {"thread(s) per core : 4\n", 4}, {"Thread(s) per core: many\n", 0}, {"Thread(s) per core\n", 1},
      {"", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseThreadsPerCore(c.output), c.want) << c.output;
  }
}

TEST(ProcessorHelpers, LogicalProcessors) {
  std::vector<AssetProcessor> records(2);
  records[0].NumberOfCores = 8;
  // The first record gets 8 * 2 = 16. The second was left with its default core count and is
  // raised to 1 core first, which gives 1 * 2 = 2.
  setLogicalProcessor(records, 2);
  EXPECT_EQ(records[0].NumberOfLogicalProcessors, 16);
  EXPECT_EQ(records[1].NumberOfCores, 1);
  EXPECT_EQ(records[1].NumberOfLogicalProcessors, 2);
}

TEST(ProcessorHelpers, Versions) {
  struct Case {
    std::string output;
    std::vector<std::string> want;
  };
  // Only lines with a line end count, so the last line of the second case is dropped. In the
  // third, the value is the piece between the first and second colon followed by a blank: the tab
  // after "Version:" does not split, which leaves B. "Versions" and "Serial Version" are other
  // keys and add nothing.
  const Case cases[] = {
      {"\tVersion: Intel(R) Xeon(R) CPU E5-2603 v3 @ 1.60GHz\n\tVersion: Not Specified\n",
       {"Intel(R) Xeon(R) CPU E5-2603 v3 @ 1.60GHz", "Not Specified"}},
      {"Version: complete\nVersion: no line end", {"complete"}},
      {"Version:\nVersion:x\nVersions: 2\n  Version:\tA: B: C\nSerial Version: 1\n", {"", "B"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseProcessorVersions(c.output), c.want) << c.output;
  }
}

TEST(ProcessorHelpers, ProcessorTypes) {
  // Codes 0 and 7 lie just outside the named range, and 2 shares the text "Unknown" with them.
  EXPECT_EQ(ProcessorTypeText(3), "Central Processor");
  EXPECT_EQ(ProcessorTypeText(6), "Video Processor");
  EXPECT_EQ(ProcessorTypeText(2), "Unknown");
  EXPECT_EQ(ProcessorTypeText(0), "Unknown");
  EXPECT_EQ(ProcessorTypeText(7), "Unknown");
}

TEST(ProcessorInfo, TypeFromTheFirmwareTable) {
  struct Case {
    std::string fixture;
    std::string want;
  };
  // A machine without a firmware table is not an error here; its type is "Unknown".
  const Case cases[] = {
      {"smbios/qemu-q35-seabios-sysfs", "Central Processor"},
      {"smbios/dell-precision-tower-3620-sysfs", "Central Processor"},
      {"smbios/does-not-exist", "Unknown"},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    EXPECT_EQ(GetProcessorType(*machine.context), c.want) << c.fixture;
  }

  // Every record asks for the type itself.
  const CpuEntry entries[] = {{.PhysicalID = "0"}, {.Index = 1, .PhysicalID = "1"}};
  int asked = 0;
  // The type is passed in as a function and called once per package. A result kept from the first
  // call would give "Other #1" for both records.
  const auto records = setProcessor(entries, [&asked] { return "Other #" + std::to_string(++asked); });
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[1].ProcessorType, "Other #2");
}

}  // namespace
}  // namespace plugin::dal::processor
