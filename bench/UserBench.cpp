// The local-user collection over a machine of 10,000 accounts (a directory
// server's export, a shared hosting box): each with a group of its own and
// a few shared groups, as the passwd and group files hold them.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "common/procParser/Parser.h"
#include "common/runtime/logger/Logger.h"
#include "dal/core/MachineContext.h"
#include "dal/user/UserDal.h"
#include "support/FakeEnv.h"

namespace {

namespace fs = std::filesystem;
namespace user = plugin::dal::user;

// Times user::GetUsersInfo over generated account files, at 1,000 and at 10,000 accounts.
// AccountsMachine writes the files under a fresh temporary root and builds a MachineContext whose
// Files come from a FakeEnv given that root; the benchmark passes that one context to each
// iteration. Writing the files happens before the timed loop and removing them after it, so
// neither counts towards the result.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A machine root holding /etc/passwd, /etc/group and /etc/shells for
// `accounts` accounts; removed when it goes away.
class AccountsMachine {
 public:
  explicit AccountsMachine(int accounts) {
    std::string pattern = (fs::temp_directory_path() / "user-bench-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer it is given, so the pattern has to be a writable
    // string.
    root_ = ::mkdtemp(pattern.data());
    std::string passwd = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    std::string group = "root:x:0:\ndaemon:x:1:\n";
    constexpr int kSharedGroups = 50;
    std::string shared[kSharedGroups];
    for (int i = 0; i < accounts; ++i) {
      const std::string name = "user" + std::to_string(i);
      // User and group ids start at 10000, clear of root, daemon and the team groups at 2000 to
      // 2049, so no two groups share an id.
      const std::string id = std::to_string(10000 + i);
      passwd += name + ":x:" + id + ":" + id + ":User " + std::to_string(i) + ",,,:/home/" + name + ":" +
                (i % 10 == 0 ? "/usr/sbin/nologin" : "/bin/bash") + "\n";
      group += name + ":x:" + id + ":\n";
      // Account 0 joins teams 0 and 3, account 1 teams 1 and 10. The two picks never coincide, as
      // their difference, 6i + 3, is odd modulo 50. With 10,000 accounts each team line lists 400
      // names.
      for (int g : {i % kSharedGroups, (i * 7 + 3) % kSharedGroups}) {
        shared[g] += shared[g].empty() ? name : "," + name;
      }
    }
    for (int g = 0; g < kSharedGroups; ++g) {
      group += "team" + std::to_string(g) + ":x:" + std::to_string(2000 + g) + ":" + shared[g] + "\n";
    }
    Write(root_ / "etc/passwd", passwd);
    Write(root_ / "etc/group", group);
    Write(root_ / "etc/shells", "/bin/sh\n/bin/bash\n/usr/bin/zsh\n");

    auto env = std::make_shared<testsupport::FakeEnv>(root_.string());
    context_ = std::make_shared<plugin::dal::core::MachineContext>();
    context_->Env = env;
    context_->Files = env->Files();
    context_->Parser = plugin::procParser::ParserFactory().GetParser();
    plugin::logger::Config config;
    config.Name = "bench-users-" + std::to_string(accounts);
    config.destination = plugin::logger::Destinations::Discard();
    context_->Log = plugin::logger::Update(config).value;
  }
  ~AccountsMachine() { fs::remove_all(root_); }
  AccountsMachine(const AccountsMachine&) = delete;
  AccountsMachine& operator=(const AccountsMachine&) = delete;

  [[nodiscard]] const plugin::dal::core::MachineContext& Context() const { return *context_; }

 private:
  fs::path root_;
  std::shared_ptr<plugin::dal::core::MachineContext> context_;
};

void BM_Users(benchmark::State& state) {
  const AccountsMachine machine(static_cast<int>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    auto users = user::GetUsersInfo(machine.Context());
    // Reported as a counter after the loop, so a run that found too few users shows beside its
    // time.
    found = users.value.size();
    benchmark::DoNotOptimize(users);
  }
  state.counters["users"] = static_cast<double>(found);
}
BENCHMARK(BM_Users)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
