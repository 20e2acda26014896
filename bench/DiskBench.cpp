// The storage collectors' hot paths: reading partition tables from disk
// images, the hardware lister's XML of a 64-disk machine, /proc/partitions,
// and the whole drive collection of the fixture workstation with canned
// tool outputs.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/pluginUtils/Stream.h"
#include "dal/disk/DiskDal.h"
#include "dal/partition/PartitionTable.h"
#include "support/FakeMachine.h"

namespace {

namespace fs = std::filesystem;
using namespace plugin;

// Streams the file's buffer into a string, bytes unchanged. A file that cannot be opened gives an
// empty string, not an error, so a wrong fixture path shows up only as a benchmark over empty
// input.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder holding device images; removed at exit.
class Scratch {
 public:
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
  // and root_ is set only afterwards.
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "asset-disk-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    root_ = pattern;
    // WriteRecord creates device files but no folders, so dev must exist before the first image is
    // written.
    fs::create_directories(root_ / "dev");
  }
  // The error_code overload reports a failed removal through ec, which is dropped, so that failure
  // does not throw out of the destructor.
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Not copyable, because two owners would each delete the same folder.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  [[nodiscard]] const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

// One slot of a partition table, with start and count in 512-byte sectors. What start is relative
// to depends on the record and on whether the entry is a partition or a link to the next record.
struct Entry {
  std::uint8_t type;
  std::uint32_t start;
  std::uint32_t count;
};

// Writes one boot record at the given sector, leaving the rest of the image alone, so a chain is
// built by repeated calls. At most four entries are allowed: the table starts at byte 446 with 16
// bytes each, so a fourth ends right before the signature at 510.
void WriteRecord(const fs::path& device, std::uint64_t sector, const std::vector<Entry>& entries) {
  std::vector<char> bytes(512, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 446 + 16 * i;
    bytes[at + 4] = static_cast<char>(entries[i].type);
    for (int b = 0; b < 4; ++b) {
      // Both numbers are stored with the lowest byte first: a start of 2048 (0x800) becomes 00 08
      // 00 00.
      bytes[at + 8 + b] = static_cast<char>(entries[i].start >> (8 * b));
      bytes[at + 12 + b] = static_cast<char>(entries[i].count >> (8 * b));
    }
  }
  bytes[510] = static_cast<char>(0x55);
  bytes[511] = static_cast<char>(0xAA);
  // Opening with in and out neither creates nor truncates a file. That keeps the records written
  // earlier, but needs an empty file to exist first.
  if (!fs::exists(device)) {
    std::ofstream(device, std::ios::binary).close();
  }
  std::fstream file(device, std::ios::binary | std::ios::in | std::ios::out);
  // Seeking past the end is fine: the skipped range reads as zeros. Sector 4198400, for example,
  // lies at byte 2149580800.
  file.seekp(static_cast<std::streamoff>(sector * 512));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The workstation's SATA disk: swap, an extended partition, two logical
// partitions.
void WriteWorkstationTable(const fs::path& device) {
  WriteRecord(device, 0, {{0x82, 2048, 4194304}, {0x05, 4198400, 58716160}});
  // The partition's start counts from this record (4198400 + 2048 = 4200448), while the link's
  // start counts from the extended partition: 4198400 + 20971520 = 25169920, the sector of the
  // next record.
  WriteRecord(device, 4198400, {{0x83, 2048, 20969472}, {0x05, 20971520, 37744640}});
  WriteRecord(device, 25169920, {{0x83, 2048, 37742592}});
}

// Measures the walk along a chain whose length is the benchmark argument. The image is written
// before the loop, so only reading it is timed.
void BM_ReadPartitionTable(benchmark::State& state) {
  const auto logical = static_cast<std::uint32_t>(state.range(0));
  Scratch scratch;
  const fs::path device = scratch.Root() / "dev/sda";
  const std::uint32_t extended = 2048;
  // The plain partition comes first so that the extended one is at index 1, where the loop below
  // looks for it.
  WriteRecord(device, 0, {{0x83, 1, 1}, {0x05, extended, logical * 8}});
  for (std::uint32_t i = 0; i < logical; ++i) {
    // Each logical partition takes eight sectors: its record, then seven of data. Links are
    // relative to the extended partition, and the last record has start 0 in place of a link. With
    // two partitions the records are at 2048 and 2056, and the first links to 8.
    WriteRecord(device, extended + i * 8, {{0x83, 1, 7}, {0x05, i + 1 < logical ? (i + 1) * 8 : 0, 8}});
  }
  const auto files = std::make_shared<env::RootedFileSystem>(scratch.Root().string(), env::GetFileSystem());
  for (auto _ : state) {
    auto mbr = dal::partition::getMBRPartitions(*files, "/dev/sda");
    auto chain = dal::partition::getEbrPartitions(*files, "/dev/sda", mbr.value[1].startSector);
    benchmark::DoNotOptimize(chain);
  }
  state.SetLabel(std::to_string(logical) + " logical partitions");
}
BENCHMARK(BM_ReadPartitionTable)->Arg(2)->Arg(16)->Arg(127)->Unit(benchmark::kMicrosecond);

// A lister output of `disks` disks with four volumes each, one of them an
// extended partition holding two logical volumes.
std::string ListerXml(int disks) {
  std::string xml = "<?xml version=\"1.0\" standalone=\"yes\" ?>\n<list>\n";
  for (int d = 0; d < disks; ++d) {
    // Two letters give distinct names for up to 676 disks: disk 0 is /dev/sdaa, disk 63 is
    // /dev/sdcl.
    const std::string name =
        "/dev/sd" + std::string(1, static_cast<char>('a' + d / 26)) + std::string(1, static_cast<char>('a' + d % 26));
    xml += "<node id=\"disk:" + std::to_string(d) +
           "\" claimed=\"true\" class=\"disk\">\n"
           "<description>ATA Disk</description><product>ST4000NM0035-1V4</product><vendor>Seagate</vendor>"
           "<logicalname>" +
           name + "</logicalname><serial>ZC1" + std::to_string(100000 + d) +
           "</serial><size units=\"bytes\">4000787030016</size>\n";
    for (int v = 1; v <= 4; ++v) {
      xml += "<node id=\"volume:" + std::to_string(v - 1) +
             "\" claimed=\"true\" class=\"volume\">"
             "<description>" +
             std::string(v == 2 ? "Extended partition" : "EXT4 volume") + "</description><logicalname>" + name +
             std::to_string(v) +
             "</logicalname>"
             "<logicalname>/srv/d" +
             std::to_string(d) + "v" + std::to_string(v) +
             "</logicalname>"
             "<size units=\"bytes\">1000000000000</size>";
      // The logical volumes are nested inside volume 2, before its node is closed, and are
      // numbered from 5, as Linux numbers logical partitions.
      if (v == 2) {
        for (int l = 5; l <= 6; ++l) {
          xml += "<node id=\"logicalvolume:" + std::to_string(l - 5) +
                 "\" class=\"volume\">"
                 "<description>Linux filesystem partition</description><logicalname>" +
                 name + std::to_string(l) + "</logicalname></node>";
        }
      }
      xml += "</node>\n";
    }
    xml += "</node>\n";
  }
  return xml + "</list>\n";
}

// The text is generated once, outside the timing: 64 disks with four volumes and two logical
// volumes each, so 384 volume nodes.
void BM_ParseListerXml64Disks(benchmark::State& state) {
  const std::string xml = ListerXml(64);
  for (auto _ : state) {
    auto disks = dal::disk::hardwareFromText(xml);
    benchmark::DoNotOptimize(disks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ParseListerXml64Disks)->Unit(benchmark::kMicrosecond);

// Times both stages together: the tabular parse and the building of drives from its result.
void ParsePartitions(benchmark::State& state, const std::string& content) {
  const auto parser = procParser::ParserFactory().GetParser();
  procParser::Config config;
  config.ParserMode = procParser::ModeTabular;
  config.IgnoreNewLine = true;
  for (auto _ : state) {
    // Parsing consumes the reader, so each iteration needs a new one over the same content.
    StringReader reader(content);
    auto data = parser->Parse(config, reader);
    auto drives = dal::disk::DrivesFromPartitionTable(data.value);
    benchmark::DoNotOptimize(drives);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

std::string ProcPartitions64Disks() {
  std::string text = "major minor  #blocks  name\n\n";
  for (int d = 0; d < 64; ++d) {
    const std::string name =
        "sd" + std::string(1, static_cast<char>('a' + d / 26)) + std::string(1, static_cast<char>('a' + d % 26));
    // Minor numbers advance by 16 per disk, leaving room for the partitions: the second disk has
    // 16 and its partitions 17 to 20.
    text += "   8 " + std::to_string(d * 16) + " 3907018584 " + name + "\n";
    for (int p = 1; p <= 4; ++p) {
      text += "   8 " + std::to_string(d * 16 + p) + " 976754646 " + name + std::to_string(p) + "\n";
    }
  }
  return text;
}

// The whole drive collection of the fixture workstation, tools canned.
void BM_DriveCollectorWorkstation(benchmark::State& state) {
  Scratch scratch;
  // Copying comes before the table is written, since this copy does not allow overwriting an
  // existing file.
  fs::copy(fs::path(ASSET_BENCH_FIXTURES) / "disk/workstation", scratch.Root(), fs::copy_options::recursive);
  WriteWorkstationTable(scratch.Root() / "dev/sda");
  auto env = std::make_shared<testsupport::FakeEnv>(scratch.Root().string());
  env->SetCommand("lshw", {"-c", "disk,volume", "-quiet", "-xml"},
                  ReadWhole(fs::path(ASSET_BENCH_FIXTURES) / "disk/workstation-lshw.xml"));
  for (const char* partition : {"sda1", "sda2", "sda5", "sda6", "sdb1", "nvme0n1p1", "nvme0n1p2", "vda1"}) {
    env->SetCommand("df", {"-T", std::string("/dev/") + partition},
                    "Filesystem Type 1K-blocks Used Available Use% Mounted on\n/dev/x ext4 100 50 50 50% /x\n");
  }
  auto capture = std::make_shared<testsupport::LogCapture>();
  auto machine = std::make_shared<dal::core::MachineContext>();
  machine->Env = env;
  machine->Files = env->Files();
  machine->Parser = procParser::ParserFactory().GetParser();
  machine->Log = testsupport::CapturingLog("disk-bench", capture);
  // The figure is the sum of both collections over the same machine.
  for (auto _ : state) {
    auto drives = dal::disk::Info(*machine);
    auto physical = dal::disk::GetPhysicalDrivesInfo(*machine);
    benchmark::DoNotOptimize(drives);
    benchmark::DoNotOptimize(physical);
  }
}
BENCHMARK(BM_DriveCollectorWorkstation)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The content is read here, at registration, even when a filter later leaves this benchmark out.
  // Registration has to precede the run.
  benchmark::RegisterBenchmark(
      "BM_ParseProcPartitions/rhel-san-multipath-server", ParsePartitions,
      ReadWhole(fs::path(ASSET_BENCH_FIXTURES) / "disk/rhel-san-multipath-server/proc/partitions"))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_ParseProcPartitions/64-disks", ParsePartitions, ProcPartitions64Disks())
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
