// Parsing /proc/cpuinfo: every real capture of the processor tests, one
// benchmark per file, so that the per-file figure shows how the time grows
// with the number of logical processors and the length of the flag lines.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dal/processor/ProcessorDal.h"

namespace {

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ParseFile(benchmark::State& state, const std::string& content) {
  for (auto _ : state) {
    auto parsed = plugin::dal::processor::ParseCpuInfo(content);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
  state.SetLabel(std::to_string(content.size()) + " bytes");
}

// One benchmark per fixture machine, named after it.
void RegisterFixtures() {
  const std::filesystem::path root = std::filesystem::path(ASSET_BENCH_FIXTURES) / "processor";
  std::vector<std::filesystem::path> machines;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (std::filesystem::exists(entry.path() / "proc/cpuinfo")) {
      machines.push_back(entry.path());
    }
  }
  std::sort(machines.begin(), machines.end());
  for (const auto& machine : machines) {
    benchmark::RegisterBenchmark(("BM_ParseCpuInfo/" + machine.filename().string()).c_str(), ParseFile,
                                 ReadWhole(machine / "proc/cpuinfo"))
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterFixtures();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
