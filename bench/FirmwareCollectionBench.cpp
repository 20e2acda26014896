// The plugin's own work for the firmware, OS, system, processor and memory
// sections of one inventory: every collector of those sections over a
// fixture machine (a real desktop's firmware table, a laptop's
// /proc/cpuinfo, a Debian release) whose tools answer from canned outputs,
// so the figure holds no time spent in the tools.
// The benchmark reports CPU time per complete pass.

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "dal/Collectors.h"
#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A machine folder assembled from the test fixtures: the firmware table of
// a desktop and the processor listing of a four-core laptop.
class BenchMachine {
 public:
  BenchMachine() {
    const fs::path fixtures(ASSET_BENCH_FIXTURES);
    fs::copy(fixtures / "smbios/dell-precision-tower-3620-sysfs", root_.Path(), fs::copy_options::recursive);
    fs::copy(fixtures / "processor/x86-intel-core-i7-8650u-laptop", root_.Path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(fixtures / "os/machines/debian-kolkata", root_.Path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
    machine_ = std::make_unique<testsupport::FakeMachine>("", "bench");
    machine_->env = std::make_shared<testsupport::FakeEnv>(root_.Path().string());
    machine_->context->Env = machine_->env;
    machine_->context->Files = machine_->env->Files();
    machine_->env->SetBash("lscpu", "Architecture:        x86_64\nThread(s) per core:  2\nCore(s) per socket:  4\n");
    machine_->env->SetCommand("bash", {"-c", "dmidecode -t processor | grep Version"},
                              "\tVersion: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\n");
    machine_->env->SetBash("dmidecode -t memory | grep \"Speed\"",
                           "\tSpeed: 2400 MT/s\n\tConfigured Memory Speed: 2400 MT/s\n");
    machine_->env->SetBash("fs=$(df / | tail -1 | cut -f1 -d' ') && tune2fs -l \"$fs\" | grep created",
                           "Filesystem created:       Tue Mar  5 10:11:12 2019\n");
    machine_->env->SetBash("timedatectl | grep 'Time'", "                Time zone: Asia/Kolkata (IST, +0530)\n");
  }

  [[nodiscard]] const plugin::dal::core::MachineContext& Context() const { return *machine_->context; }

 private:
  testsupport::TempDir root_;
  std::unique_ptr<testsupport::FakeMachine> machine_;
};

void BM_FirmwareAndSystemSections(benchmark::State& state) {
  const BenchMachine machine;
  const plugin::dal::CollectorTable& collectors = plugin::dal::kCollectors;
  for (auto _ : state) {
    auto bios = collectors.bios.collect(machine.Context());
    auto board = collectors.baseBoard.collect(machine.Context());
    auto chassis = collectors.systemEnclosure.collect(machine.Context());
    auto processors = collectors.processor.collect(machine.Context());
    auto memory = collectors.memory.collect(machine.Context());
    auto os = collectors.osInfo.collect(machine.Context());
    auto system = collectors.systemInfo.collect(machine.Context());
    benchmark::DoNotOptimize(memory);
    benchmark::DoNotOptimize(os);
    benchmark::DoNotOptimize(system);
    benchmark::DoNotOptimize(bios);
    benchmark::DoNotOptimize(board);
    benchmark::DoNotOptimize(chassis);
    benchmark::DoNotOptimize(processors);
  }
}
BENCHMARK(BM_FirmwareAndSystemSections)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
