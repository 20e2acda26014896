// Encoding and hashing a large inventory: the answer body (indented, no
// HTML escaping), the checksum form (compact, escaped) and its MD5, next to
// nlohmann::json dumping the same document built beforehand.

#include <string>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include "common/hash/Md5.h"
#include "msgl/Encoding.h"
#include "resourceModel/asset/AssetCollection.h"

namespace {

using namespace plugin::resourceModel::asset;  // NOLINT(google-build-using-namespace): many record types

std::string Num(int i) {
  return std::to_string(i);
}

// A time that moves on by one hour per step, with a varying second argument: Stamp(1) has
// 1714562430 and 7919. The sum is computed in int, which with 32 bits holds up to i = 120256; the
// largest i used here is 4999.
plugin::Time Stamp(int i) {
  return plugin::Time(1714558830 + i * 3600, (i * 7919) % 1000000000, 0);
}

// Builds one partition record whose values depend only on the two indexes, so the document has the
// same shape in each run. Partition(1, 0) is /dev/sdb1.
DrivePartition Partition(int drive, int i) {
  DrivePartition p;
  p.Name = "/dev/sd" + std::string(1, static_cast<char>('a' + drive % 26)) + Num(i + 1);
  p.Label = "part-" + Num(i);
  p.FileSystem = i % 2 == 0 ? "ext4" : "xfs";
  p.Description = "Linux filesystem partition";
  p.SizeBytes = 107374182400LL + i;
  p.Writable = "true";
  p.MountPoint = "/srv/data" + Num(drive) + "/" + Num(i);
  p.DFSize = 105555197952LL;
  // Free and used space shift by i in opposite directions, so their sum remains equal to DFSize.
  p.FreeSpaceBytes = 52777598976LL - i;
  p.UsedSpaceBytes = 52777598976LL + i;
  p.Version = "1.0";
  p.Vendor = "ATA";
  return p;
}

// Fills the sample inventory: 2 processors, 64 drives with 8 partitions each, 16 networks, 5000
// packages, 400 services and 20 users. Changing a count changes the size of the document and makes
// figures incomparable with earlier ones.
AssetCollection LargeCollection() {
  AssetCollection c;
  // The one value taken from the clock. It differs between runs of the program but is fixed within
  // one, because Collection builds the document once.
  c.CreateTimeUTC = plugin::Time::NowUTC();
  c.CreatedBy = "/agent/plugin/asset";
  c.Name = "AssetCollection";
  c.Type = "Asset";
  c.EndpointID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  c.PartnerID = "50013";
  c.ClientID = "50014";
  c.SiteID = "50015";
  c.RegID = "a9a1f2c4-3f7e-4b1e-9d7c-2c0e1d5b8f3a";
  c.FriendlyName = "build-server-01";
  c.ResourceType = "Server";
  c.EndpointType = "Server";
  // An emplace without arguments makes the section present with default contents.
  c.RolesFeatures.emplace();

  // The reference points into c, so the assignments below fill the section in place.
  AssetSystem& system = c.System.emplace();
  system.Product = "PowerEdge R740";
  system.Model = "PowerEdge R740";
  system.SerialNumber = "4XK9JK2";
  system.SystemName = "build-server-01";
  system.TimeZone = "UTC";
  system.ChassisTypes = std::vector<std::int32_t>{23};
  system.SystemType = "x64-based PC";

  AssetOs& os = c.Os.emplace();
  os.Product = "Debian GNU/Linux";
  os.Manufacturer = "Debian";
  os.Version = "12 (bookworm)";
  os.InstallDate = Stamp(1);
  os.Type = "Linux";
  os.Arch = "x86_64";
  os.OsInstalledDrive = "/dev/sda1";
  os.KernelVersion = "6.1.0-18-amd64";

  for (int i = 0; i < 2; ++i) {
    // A reference from emplace_back holds only until the list grows again, so it is not kept
    // beyond the iteration.
    AssetProcessor& cpu = c.Processors.emplace_back();
    cpu.Product = "Intel(R) Xeon(R) Gold 6138 CPU @ 2.00GHz";
    cpu.NumberOfProcessors = 2;
    cpu.NumberOfCores = 20;
    cpu.NumberOfLogicalProcessors = 40;
    cpu.ClockSpeedMhz = 2000.5;
    cpu.Family = 6;
    cpu.Manufacturer = "GenuineIntel";
    cpu.L2Cache = "20 MiB";
    cpu.L3Cache = "27.5 MiB";
    cpu.Version = "85";
  }

  for (int d = 0; d < 64; ++d) {
    AssetDrive& drive = c.Drives.emplace_back();
    drive.Product = "ST4000NM0035-1V4107";
    drive.Manufacturer = "Seagate";
    drive.MediaType = "Fixed hard disk media";
    drive.InterfaceType = "SCSI";
    // The letter repeats after 26 drives: numbers 0, 26 and 52 are all /dev/sda. The serial number
    // below remains distinct.
    drive.LogicalName = "/dev/sd" + std::string(1, static_cast<char>('a' + d % 26));
    drive.SerialNumber = "ZC1" + Num(100000 + d);
    drive.SizeBytes = 4000787030016LL;
    // Has to agree with the bound of the partition loop below.
    drive.NumberOfPartitions = 8;
    drive.Description = "ATA Disk";
    drive.Model = "ST4000NM0035";
    for (int p = 0; p < 8; ++p) {
      drive.PartitionData.push_back(Partition(d, p));
      // The name is taken from the record just added, which keeps the two lists in the same order.
      drive.Partitions.push_back(drive.PartitionData.back().Name);
    }
  }

  for (int n = 0; n < 16; ++n) {
    AssetNetwork& net = c.Networks.emplace_back();
    net.Vendor = "Intel Corporation";
    net.Product = "Ethernet Controller X710 for 10GbE SFP+";
    net.DhcpEnabled = n % 2 == 0;
    net.DhcpServer = "10.0.0.1";
    net.DhcpLeaseObtained = Stamp(n);
    // The lease ends 24 steps of one hour after it began, matching the 86400 seconds set as its
    // duration below.
    net.DhcpLeaseExpires = Stamp(n + 24);
    net.DnsServers = {"10.0.0.2", "10.0.0.3"};
    net.IPEnabled = true;
    net.IPv4 = "10.0." + Num(n) + ".10";
    // The list repeats the single address as its first element, so IPv4 must be assigned before
    // it.
    net.IPv4List = {net.IPv4, "10.1." + Num(n) + ".10"};
    net.IPv6 = "fe80::1ff:fe23:4567:" + Num(890 + n);
    net.IPv6List = {net.IPv6};
    net.SubnetMask = "255.255.255.0";
    net.SubnetMasks = {"255.255.255.0"};
    net.DefaultIPGateway = "10.0." + Num(n) + ".1";
    // The last part runs from 10 to 25, always two digits, so the address remains well formed with
    // 16 interfaces.
    net.MacAddress = "3c:fd:fe:a1:b2:" + Num(10 + n);
    net.LogicalName = "eno" + Num(n + 1);
    net.InterfaceIndex = n + 2;
    net.Speed = 10000;
    net.DhcpLeaseDuration = 86400;
  }

  for (int s = 0; s < 5000; ++s) {
    InstalledSoftware& sw = c.InstalledSoftwares.emplace_back();
    sw.Name = "lib-package-" + Num(s);
    // The angle brackets are characters that HTML escaping rewrites, so each package gives the
    // escaping encoder work that the unescaped form does not have.
    sw.Publisher = "Debian Developers <debian-devel@lists.debian.org>";
    // The three remainders have different periods, so a version repeats only after 910 packages.
    // Package 25 gets 5.4.12.
    sw.Version = Num(s % 10) + "." + Num(s % 7) + "." + Num(s % 13) + "-1+deb12u1";
    sw.InstallDate = Stamp(s);
    sw.Kind = "deb";
    sw.Intel64Bit = "amd64";
    sw.Location = "/usr/share/doc/lib-package-" + Num(s);
    // The size is passed as text and runs from 1024 to 1000448.
    sw.InstalledSizeBytes = Num(1024 * (s % 977 + 1));
  }

  for (int s = 0; s < 400; ++s) {
    Service& svc = c.Services.emplace_back();
    svc.Name = "unit-" + Num(s) + ".service";
    svc.DisplayName = "Example daemon number " + Num(s);
    svc.ExecutablePath = "/usr/sbin/daemon-" + Num(s) + " --foreground --config /etc/daemon.conf";
    // Startup type and status follow different periods, so all four combinations occur, including
    // disabled but active.
    svc.StartupType = s % 3 == 0 ? "disabled" : "enabled";
    svc.ServiceStatus = s % 5 == 0 ? "inactive" : "active";
    svc.LogOnAs = "root";
  }

  for (int u = 0; u < 20; ++u) {
    User& user = c.Users.emplace_back();
    user.UserID = Num(1000 + u);
    user.Username = "user" + Num(u);
    user.AccountType = "local";
    user.PasswordRequired = true;
  }
  c.Power.emplace();
  c.Bluetooth.emplace();
  c.Diagnostic.emplace();
  return c;
}

// The document is built at the first call and then shared, so the benchmarks encode the same data
// and their sizes can be compared.
const AssetCollection& Collection() {
  static const AssetCollection collection = LargeCollection();
  return collection;
}

// The same document as a generic value, built once, so that only dumping is
// measured (its objects come out with their keys sorted).
const nlohmann::json& Dom() {
  // Parsing depends on MarshalJSON giving valid JSON; anything else would make parse throw.
  static const nlohmann::json dom = nlohmann::json::parse(plugin::msgl::MarshalJSON(Collection()).value);
  return dom;
}

// The size is taken from the result inside the loop. The document never changes, so the last
// iteration's size stands for all of them.
void BM_MarshalJSON(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto result = plugin::msgl::MarshalJSON(Collection());
    bytes = result.value.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(std::to_string(bytes) + " bytes");
}

void BM_EncodeCompact(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The sizes in the two checksum benchmarks come from these same options, so keep the three in
    // step.
    auto result = plugin::resourceModel::Encode(Collection(), plugin::json::WriterOptions{true, ""});
    bytes = result.value.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(std::to_string(bytes) + " bytes");
}

void BM_GetMD5OnData(benchmark::State& state) {
  // The timed call returns only a checksum, so the byte count for the throughput comes from a
  // separate encoding, made before the timing starts.
  const std::size_t bytes =
      plugin::resourceModel::Encode(Collection(), plugin::json::WriterOptions{true, ""}).value.size();
  for (auto _ : state) {
    auto checksum = plugin::msgl::GetMD5OnData(Collection());
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(std::to_string(bytes) + " bytes");
}

void BM_Md5Only(benchmark::State& state) {
  // Encoded once before the loop, leaving only the hash in the figure. Set against
  // BM_GetMD5OnData, it shows how much of that time is hashing.
  const std::string text = plugin::resourceModel::Encode(Collection(), plugin::json::WriterOptions{true, ""}).value;
  for (auto _ : state) {
    auto checksum = plugin::hash::Md5Hex(text);
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_NlohmannDumpIndented(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Indents by three spaces per level; without an argument, as in the compact variant, dump
    // writes everything on one line.
    std::string text = Dom().dump(3);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(std::to_string(bytes) + " bytes");
}

void BM_NlohmannDumpCompact(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = Dom().dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(std::to_string(bytes) + " bytes");
}

// Each encoder is registered next to its nlohmann counterpart, so the two figures to compare
// appear together in the output.
BENCHMARK(BM_MarshalJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDumpIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDumpCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetMD5OnData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5Only)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Keep freed output buffers in the heap between iterations, so that the
  // figures show the encoders rather than the kernel mapping fresh pages
  // for every multi-megabyte string.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  // Up to 512 MiB of free memory at the top of the heap is kept. The shifted value, 536870912,
  // still fits the int that mallopt takes.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
