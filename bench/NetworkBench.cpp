// The network collection over a fixture machine of 64 interfaces: a speed
// file and a udev entry with an Ethernet product for each, two IPv4 and two
// IPv6 addresses each, and 5 real lease files (3 of dhclient, 2 of
// NetworkManager). The hardware lister answers with a real capture from
// memory, so the figure is the collector's own work: file reads, parsing
// and the records.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "common/procParser/Parser.h"
#include "common/runtime/logger/Logger.h"
#include "dal/network/NetworkDal.h"

namespace {

namespace fs = std::filesystem;
using namespace plugin;

// Shared by BenchInterfaces and BuildMachine, which must describe the same interfaces. Index i + 2
// is also squeezed into one address byte, so more than 254 interfaces would produce repeated
// addresses.
constexpr int kInterfaces = 64;

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the missing parent folders first, since opening a stream creates only the file. Existing
// content is replaced.
void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Files from the fixture tree; the lister's output from memory.
class BenchEnv final : public env::Env, public env::FactoryEnv {
 public:
  BenchEnv(std::shared_ptr<const env::FileSystem> files, std::string lshw)
      : files_(std::move(files)), lshw_(std::move(lshw)) {}
  // The new environment shares the file system but gets its own copy of the lister's text.
  std::unique_ptr<env::Env> GetEnv() override { return std::make_unique<BenchEnv>(files_, lshw_); }
  // Fails for every command, so whatever the collector would ask of a shell takes its error path.
  Result<std::string> ExecuteBash(const std::string& /*command*/) override { return {"", MakeError("no shell")}; }
  // Program and arguments are ignored: whichever command is asked for, the answer is the lister's
  // text, through a new reader each time because reading uses it up.
  Result<std::unique_ptr<Reader>> GetCommandReader(const std::string& /*program*/,
                                                   const std::vector<std::string>& /*args*/) override {
    return {std::make_unique<StringReader>(lshw_), nullptr};
  }
  // The limit can be ignored, as the answer is ready at once.
  Result<std::string> ExecuteBashWithin(const std::string& command, std::chrono::milliseconds /*limit*/) override {
    return ExecuteBash(command);
  }
  Result<std::unique_ptr<Reader>> GetCommandReaderWithin(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         std::chrono::milliseconds /*limit*/) override {
    return GetCommandReader(program, args);
  }
  // An empty reader without an error, unlike the shell calls, which fail.
  Result<std::unique_ptr<Reader>> GetDirectoryFileCount(
      const std::string& /*format*/, const std::vector<std::vector<std::string>>& /*lists*/) override {
    return {std::make_unique<StringReader>(""), nullptr};
  }
  Result<std::string> GetExeDir() override { return {"/", nullptr}; }
  Result<std::unique_ptr<Reader>> GetFileReader(const std::string& path) override { return files_->OpenFile(path); }

 private:
  std::shared_ptr<const env::FileSystem> files_;
  std::string lshw_;
};

class BenchInterfaces final : public env::NetInterfaces {
 public:
  BenchInterfaces() {
    for (int i = 0; i < kInterfaces; ++i) {
      const auto b = static_cast<std::uint8_t>(i);
      // Indexes start at 2, since Linux gives 1 to the loopback interface. The last byte of the
      // hardware address is i, so eth63 ends in 3f.
      interfaces_.push_back({i + 2, "eth" + std::to_string(i), {0x52, 0x54, 0x00, 0x12, 0x34, b}});
    }
  }
  Result<std::vector<env::NetInterface>> Interfaces() const override { return {interfaces_, nullptr}; }
  Result<std::vector<env::NetAddress>> Addresses(const env::NetInterface& iface) const override {
    const auto b = static_cast<std::uint8_t>(iface.Index);
    std::vector<std::uint8_t> v6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xff, 0xfe, 0x12, 0x34, b};
    std::vector<std::uint8_t> global = v6;
    global[0] = 0x20;
    global[1] = 0x01;
    return {{{{10, b, 0, 5}, env::PrefixMask(8, 4)},
             {{192, 168, b, 7}, env::PrefixMask(24, 4)},
             {global, env::PrefixMask(64, 16)},
             {v6, env::PrefixMask(64, 16)}},
            nullptr};
  }
  Result<std::vector<std::vector<std::uint8_t>>> DefaultGateways(const env::NetInterface& iface) const override {
    const auto b = static_cast<std::uint8_t>(iface.Index);
    // Lies in the same /24 network as the interface's second IPv4 address.
    return {{{192, 168, b, 1}}, nullptr};
  }

 private:
  std::vector<env::NetInterface> interfaces_;
};

// Builds the fixture tree under a fresh temporary folder.
fs::path BuildMachine() {
  const fs::path fixtures = ASSET_BENCH_FIXTURES;
  // The process id keeps simultaneous runs apart.
  fs::path root = fs::temp_directory_path() / ("network-bench-" + std::to_string(::getpid()));
  // The library may call the benchmark function several times, and an earlier process may have had
  // the same id, so leftovers are cleared first.
  fs::remove_all(root);
  for (int i = 0; i < kInterfaces; ++i) {
    const std::string name = "eth" + std::to_string(i);
    Write(root / "sys/class/net" / name / "speed", "1000\n");
    // udev names these files after the interface index, so i + 2 must match BenchInterfaces: eth0
    // is described by n2.
    Write(root / "run/udev/data" / ("n" + std::to_string(i + 2)),
          "I:2305912\nE:ID_BUS=pci\nE:ID_VENDOR_ID=0x8086\nE:ID_MODEL_ID=0x100e\n"
          "E:ID_VENDOR_FROM_DATABASE=Intel Corporation\n"
          "E:ID_MODEL_FROM_DATABASE=82540EM Gigabit Ethernet Controller\nE:ID_NET_DRIVER=e1000\nG:systemd\n");
  }
  const std::string azure = ReadWhole(fixtures / "network/dhclient/azure-rhel8-eth0-two-leases.leases");
  const std::string openstack = ReadWhole(fixtures / "network/dhclient/openstack-vm-eth0.leases");
  // Two captures are reused under five interface names, in the file name patterns of both clients.
  // From eth5 on, interfaces have no lease file.
  Write(root / "var/lib/dhcp/dhclient.eth0.leases", azure);
  Write(root / "var/lib/dhcp/dhclient.eth1.leases", openstack);
  Write(root / "var/lib/dhcp/dhclient.eth2.leases", azure);
  Write(root / "var/lib/NetworkManager/dhclient-7d1c6f0e-eth3.lease", openstack);
  Write(root / "var/lib/NetworkManager/dhclient-9a2b3c4d-eth4.lease", azure);
  return root;
}

void BM_NetworkCollection(benchmark::State& state) {
  const fs::path root = BuildMachine();
  // The same object serves as the machine's Files and behind BenchEnv, so both ways of reading a
  // file see the one tree.
  auto files = std::make_shared<env::RootedFileSystem>(root.string(), env::GetFileSystem());
  auto machine = std::make_shared<dal::core::MachineContext>();
  machine->Files = files;
  machine->Env = std::make_shared<BenchEnv>(
      files, ReadWhole(fs::path(ASSET_BENCH_FIXTURES) / "network/lshw/lenovo-thinkpad-t430-french-locale.xml"));
  machine->Parser = procParser::ParserFactory().GetParser();
  machine->Log = logger::Get();
  machine->Interfaces = std::make_shared<BenchInterfaces>();

  std::size_t records = 0;
  for (auto _ : state) {
    auto result = dal::network::NetworkDalImplTO::Info(*machine);
    // Kept outside the loop for the label, which lets a reader check that the collection really
    // produced records.
    records = result.value.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(std::to_string(records) + " records");
  // The tree must last until the loop ends, as each iteration reads it afresh.
  fs::remove_all(root);
}
BENCHMARK(BM_NetworkCollection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
