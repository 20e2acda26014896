// Parsing the package list and the unit list at the sizes a busy server
// gives (5,000 packages, 600 units), reading those packages' install dates
// from dpkg's database, and the whole software and service collection over
// canned outputs: the plugin's own share of the work beside the tools it
// runs.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/procParser/Parser.h"
#include "common/runtime/logger/Logger.h"
#include "dal/core/MachineContext.h"
#include "dal/service/ServiceDal.h"
#include "dal/software/SoftwareDal.h"
#include "support/FakeEnv.h"

namespace {

namespace fs = std::filesystem;
namespace software = plugin::dal::software;
namespace service = plugin::dal::service;

std::string PackageName(int i) {
  return "lib-package-" + std::to_string(i);
}

// What dpkg-query prints with the collector's quoted format: every fifth
// package installed for a second architecture.
std::string PackageList(int packages) {
  std::string out;
  for (int i = 0; i < packages; ++i) {
    out += i == 0 ? "'" : "''";
    out += PackageName(i) + "\t" + std::to_string(i % 7) + "." + std::to_string(i % 13) + ".0-1+deb12u" +
           std::to_string(i % 3) + "\tDebian Example Maintainers <maint-" + std::to_string(i % 50) +
           "@lists.example.org>\t" + std::to_string(100 + i * 37 % 90000) + "\tii \t" + PackageName(i) +
           (i % 5 == 0 ? ":amd64" : "") + "\n";
  }
  out += "'";
  return out;
}

// dpkg's database of that many packages in a temporary folder: each
// package's file list, with the md5sums and maintainer scripts that fill
// the real info folder beside them (about four files a package).
class DpkgDatabase {
 public:
  explicit DpkgDatabase(int packages)
      : root_(fs::temp_directory_path() / ("software-bench-" + std::to_string(::getpid()))) {
    const fs::path info = root_ / "var/lib/dpkg/info";
    fs::create_directories(info);
    for (int i = 0; i < packages; ++i) {
      const std::string name = PackageName(i) + (i % 5 == 0 ? ":amd64" : "");
      for (const char* suffix : {".list", ".md5sums", ".postinst", ".triggers"}) {
        std::ofstream(info / (name + suffix)) << "/.\n";
      }
    }
  }
  ~DpkgDatabase() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  DpkgDatabase(const DpkgDatabase&) = delete;
  DpkgDatabase& operator=(const DpkgDatabase&) = delete;

  [[nodiscard]] std::string Root() const { return root_.string(); }

 private:
  fs::path root_;
};

// What `systemctl --all` prints: a header, one line per unit (every tenth
// failed behind the bullet), the legend and the summary.
std::string UnitList(int units) {
  static const char* const kinds[] = {".service", ".socket", ".device", ".mount", ".target", ".timer"};
  std::string out = "  UNIT                                   LOAD      ACTIVE   SUB     DESCRIPTION\n";
  for (int i = 0; i < units; ++i) {
    std::string name = "unit-number-" + std::to_string(i) + kinds[i % 6];
    name.resize(40, ' ');
    if (i % 10 == 9) {
      out += "\xE2\x97\x8F " + name + " loaded    failed   failed  Failed unit " + std::to_string(i) + "\n";
    } else {
      out += "  " + name + (i % 3 == 0 ? " loaded    inactive dead    " : " loaded    active   running ") +
             "Example unit " + std::to_string(i) + "\n";
    }
  }
  out +=
      "\nLOAD   = Reflects whether the unit definition was properly loaded.\n"
      "ACTIVE = The high-level unit activation state, i.e. generalization of SUB.\n"
      "SUB    = The low-level unit activation state, values depend on unit type.\n\n" +
      std::to_string(units) +
      " loaded units listed.\nTo show all installed unit files use 'systemctl list-unit-files'.\n";
  return out;
}

void BM_ParsePackageList(benchmark::State& state) {
  const std::string output = PackageList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto parsed = software::ParsePackageList({output}, software::PackageManager::Dpkg);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_ParsePackageList)->Arg(5000)->Unit(benchmark::kMillisecond);

// The install dates of that many packages: one pass over dpkg's info
// folder (four files a package), through the file system seam, and the
// lookup of each package's date while the list is parsed.
void BM_InstallDates(benchmark::State& state) {
  const int packages = static_cast<int>(state.range(0));
  const DpkgDatabase database(packages);
  const std::string output = PackageList(packages);
  const plugin::env::RootedFileSystem files(database.Root(), plugin::env::GetFileSystem());
  for (auto _ : state) {
    auto dates = software::ReadInstallDates(files);
    auto parsed = software::ParsePackageList({output}, software::PackageManager::Dpkg, dates.value);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_InstallDates)->Arg(5000)->Unit(benchmark::kMillisecond);

// Only the pass over the info folder.
void BM_ReadInstallDates(benchmark::State& state) {
  const DpkgDatabase database(static_cast<int>(state.range(0)));
  const plugin::env::RootedFileSystem files(database.Root(), plugin::env::GetFileSystem());
  for (auto _ : state) {
    auto dates = software::ReadInstallDates(files);
    benchmark::DoNotOptimize(dates);
  }
}
BENCHMARK(BM_ReadInstallDates)->Arg(5000)->Unit(benchmark::kMillisecond);

// The floor under the pass above: the same folder listed and each file list
// stat'ed by bare system calls, nothing kept. On a machine where a system
// call is dear, this is most of what reading the dates costs.
void BM_ListAndStatFloor(benchmark::State& state) {
  const DpkgDatabase database(static_cast<int>(state.range(0)));
  const std::string info = database.Root() + std::string(software::kDpkgInfoDir);
  for (auto _ : state) {
    DIR* dir = ::opendir(info.c_str());
    if (dir == nullptr) {
      state.SkipWithError("cannot open the info folder");
      break;
    }
    std::int64_t sum = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      struct stat st {};
      if (name.ends_with(software::kFileListSuffix) && ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
        sum += st.st_mtim.tv_sec;
      }
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ListAndStatFloor)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ParseUnitList(benchmark::State& state) {
  const std::string output = UnitList(static_cast<int>(state.range(0)));
  auto parser = plugin::procParser::ParserFactory().GetParser();
  for (auto _ : state) {
    plugin::StringReader reader(output);
    auto units = service::ParseSystemDList(*parser, reader);
    auto listed = service::ListedServices(units.value);
    benchmark::DoNotOptimize(listed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_ParseUnitList)->Arg(600)->Unit(benchmark::kMillisecond);

// Both collectors end to end over canned outputs, with the unit files of
// the service tests' systemd machine and the agent's package file of the
// software tests.
void BM_CannedSoftwareAndServices(benchmark::State& state) {
  auto env = std::make_shared<testsupport::FakeEnv>(std::string(ASSET_BENCH_FIXTURES) + "/service/systemd-machine");
  env->SetCommand(std::string(software::kDpkgQuery), {"-W", std::string(software::kDpkgFormat)}, PackageList(5000));
  env->SetBash(std::string(software::kAgentPackageQuery), "", plugin::MakeError("exit status 1"));
  env->SetCommand("systemctl", {"--all"}, UnitList(600));
  auto machine = std::make_shared<plugin::dal::core::MachineContext>();
  machine->Env = env;
  machine->Files = env->Files();
  machine->Parser = plugin::procParser::ParserFactory().GetParser();
  plugin::logger::Config config;
  config.Name = "bench-software-services";
  config.destination = plugin::logger::Destinations::Discard();
  machine->Log = plugin::logger::Update(config).value;
  for (auto _ : state) {
    auto packages = software::CollectInstalledSoftware(*machine);
    auto services = service::Info(*machine);
    benchmark::DoNotOptimize(packages);
    benchmark::DoNotOptimize(services);
  }
}
BENCHMARK(BM_CannedSoftwareAndServices)->Unit(benchmark::kMillisecond);

// The software collection alone over a canned list of 5,000 packages and
// their database, install dates included.
void BM_CannedSoftwareWithDates(benchmark::State& state) {
  const DpkgDatabase database(5000);
  auto env = std::make_shared<testsupport::FakeEnv>(database.Root());
  env->SetCommand(std::string(software::kDpkgQuery), {"-W", std::string(software::kDpkgFormat)}, PackageList(5000));
  env->SetBash(std::string(software::kAgentPackageQuery), "", plugin::MakeError("exit status 1"));
  auto machine = std::make_shared<plugin::dal::core::MachineContext>();
  machine->Env = env;
  machine->Files = env->Files();
  machine->Parser = plugin::procParser::ParserFactory().GetParser();
  plugin::logger::Config config;
  config.Name = "bench-software-dates";
  config.destination = plugin::logger::Destinations::Discard();
  machine->Log = plugin::logger::Update(config).value;
  for (auto _ : state) {
    auto packages = software::CollectInstalledSoftware(*machine);
    benchmark::DoNotOptimize(packages);
  }
}
BENCHMARK(BM_CannedSoftwareWithDates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
