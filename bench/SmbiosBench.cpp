// Decoding the real SMBIOS tables of the test fixtures, one benchmark per
// table: what one GetData costs beyond reading the files.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/env/FileSystem.h"
#include "dal/smbios/Smbios.h"

namespace {

const char* const kDumps[] = {
    "dell-poweredge-anonymised", "gigabyte-ga-ma74gmt-s2-desktop", "lenovo-thinkpad-t430",
    "lenovo-thinkpad-t480s",     "qemu-pc-i440fx-seabios",         "qemu-q35-smbios3-seabios",
    "supermicro-x9dbl-server",   "synology-rs3614xs-plus-nas",     "vmware-virtual-platform",
};

void DecodeDump(benchmark::State& state, const std::string& name) {
  const std::string path = std::string(ASSET_BENCH_FIXTURES) + "/smbios/dumps/" + name + "-dump.bin";
  auto [content, err] = plugin::env::GetFileSystem()->ReadFile(path);
  if (err) {
    state.SkipWithError(err.Text().c_str());
    return;
  }
  const std::vector<std::uint8_t> dump(content.begin(), content.end());
  std::size_t structures = 0;
  for (auto _ : state) {
    auto result = plugin::dal::smbios::DecodeImage(dump);
    structures = result.value.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["structures"] = static_cast<double>(structures);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dump.size()));
}

const bool kRegistered = [] {
  for (const char* name : kDumps) {
    benchmark::RegisterBenchmark((std::string("SmbiosDecode/") + name).c_str(),
                                 [name](benchmark::State& state) { DecodeDump(state, name); });
  }
  return true;
}();

}  // namespace
