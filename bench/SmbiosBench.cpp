// Decoding the real SMBIOS tables of the test fixtures, one benchmark per
// table: what one GetData costs beyond reading the files; and the memory
// records of each, matched with a speed per slot as dmidecode prints them.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/env/FileSystem.h"
#include "dal/memory/MemoryDal.h"
#include "dal/smbios/Smbios.h"

namespace {

const char* const kDumps[] = {
    "dell-poweredge-anonymised", "gigabyte-ga-ma74gmt-s2-desktop", "lenovo-thinkpad-t430",
    "lenovo-thinkpad-t480s",     "qemu-pc-i440fx-seabios",         "qemu-q35-smbios3-seabios",
    "supermicro-x9dbl-server",   "synology-rs3614xs-plus-nas",     "vmware-virtual-platform",
};

// The dump's bytes, or nothing (the benchmark skipped) when it cannot be read.
std::vector<std::uint8_t> ReadDump(benchmark::State& state, const std::string& name) {
  const std::string path = std::string(ASSET_BENCH_FIXTURES) + "/smbios/dumps/" + name + "-dump.bin";
  auto [content, err] = plugin::env::GetFileSystem()->ReadFile(path);
  if (err) {
    state.SkipWithError(err.Text().c_str());
  }
  return {content.begin(), content.end()};
}

void DecodeDump(benchmark::State& state, const std::string& name) {
  const std::vector<std::uint8_t> dump = ReadDump(state, name);
  if (dump.empty()) {
    return;
  }
  std::size_t structures = 0;
  for (auto _ : state) {
    auto result = plugin::dal::smbios::DecodeImage(dump);
    structures = result.value.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["structures"] = static_cast<double>(structures);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dump.size()));
}

void MemoryRecords(benchmark::State& state, const std::string& name) {
  namespace memory = plugin::dal::memory;
  const std::vector<std::uint8_t> dump = ReadDump(state, name);
  if (dump.empty()) {
    return;
  }
  // What dmidecode prints for every slot, populated or not.
  const std::size_t slots = memory::FromStructures(plugin::dal::smbios::DecodeImage(dump).value).Structures;
  std::string speeds;
  for (std::size_t i = 0; i < slots; ++i) {
    speeds += "\tSpeed: 2133 MT/s\n\tConfigured Memory Speed: 2133 MT/s\n";
  }
  std::size_t records = 0;
  for (auto _ : state) {
    auto devices = memory::FromStructures(plugin::dal::smbios::DecodeImage(dump).value);
    memory::AssignSpeeds(devices, memory::ParseSpeeds(speeds));
    records = devices.Records.size();
    benchmark::DoNotOptimize(devices);
  }
  state.counters["records"] = static_cast<double>(records);
}

const bool kRegistered = [] {
  for (const char* name : kDumps) {
    benchmark::RegisterBenchmark((std::string("SmbiosDecode/") + name).c_str(),
                                 [name](benchmark::State& state) { DecodeDump(state, name); });
    benchmark::RegisterBenchmark((std::string("MemoryRecords/") + name).c_str(),
                                 [name](benchmark::State& state) { MemoryRecords(state, name); });
  }
  return true;
}();

}  // namespace
