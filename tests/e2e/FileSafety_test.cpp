// End-to-end: the configuration and status files stay whole when the
// plugin is killed while it writes them, and when many plugin processes
// read and write them at once. Short by default; ASSET_LONG_TESTS=1 runs
// the long variants (1,000 kills, a minute of twenty processes).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The keys the plugin itself writes into the status file.
const std::set<std::string> kWrittenStatusKeys = {"fullAssetMD5", "lastAssetInvocation", "softwareMD5"};

enum class Kind { Update, Inventory, Software, Unknown };

struct Request {
  Kind kind;
  std::string text;
  json update;  // the body of a configuration update
};

Request Update(const json& body) {
  const std::string text = body.dump();
  return {Kind::Update,
          "POST /asset/configuration HTTP/1.1\r\nHost: h\r\nX-Request-Id: upd\r\nContent-Length: " +
              std::to_string(text.size()) + "\r\n\r\n" + text,
          body};
}

Request Get(Kind kind, const std::string& path, const std::string& id) {
  std::string text = "GET " + path + " HTTP/1.1\r\nHost: h\r\nX-Request-Id: " + id + "\r\n";
  if (kind == Kind::Inventory) {
    // A scheduled run: the checksum rule writes the status file twice.
    text += "Initiated-By: CRON-SCHEDULER\r\n";
  }
  return {kind, text + "\r\n", nullptr};
}

// Parses `text` as one JSON value; nothing when it is not JSON.
std::optional<json> Parse(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

// Whether `now` is `old` after any of the plugin's own status writes: every
// other key kept as it was, the plugin's keys well-formed.
::testing::AssertionResult StatusFollows(const json& old, const json& now) {
  if (!now.is_object()) {
    return ::testing::AssertionFailure() << "not an object: " << now.dump().substr(0, 200);
  }
  for (const auto& [key, value] : old.items()) {
    if (!now.contains(key)) {
      return ::testing::AssertionFailure() << "lost " << key;
    }
    if (kWrittenStatusKeys.count(key) == 0 && now[key] != value) {
      return ::testing::AssertionFailure() << "changed " << key;
    }
  }
  static const std::regex md5("[0-9a-f]{32}");
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d))");
  for (const auto& [key, value] : now.items()) {
    if (!old.contains(key) && kWrittenStatusKeys.count(key) == 0) {
      return ::testing::AssertionFailure() << "new key " << key;
    }
    if (kWrittenStatusKeys.count(key) != 0 && old.value(key, json()) != value) {
      const std::string text = value.is_string() ? value.get<std::string>() : "";
      const bool ok = std::regex_match(text, key == "lastAssetInvocation" ? time : md5);
      if (!ok) {
        return ::testing::AssertionFailure() << key << " is " << value.dump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A folder with the plugin, a configuration that routes every request kind
// and a status file, both padded so that their writes take a while. The
// plugin finds only the package tool: what is tested is how the two files
// are written, and a run that probes nothing else is short enough for many
// runs, under an emulator too.
class FileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = testsupport::LinkPlugin(dir_.Path().string());
    const fs::path bin = dir_.Path() / "bin";
    fs::create_directories(bin);
    if (const std::string tool = testsupport::RealTool("dpkg-query"); !tool.empty()) {
      fs::create_symlink(tool, bin / "dpkg-query");
    }
    path_ = "PATH=" + bin.string();
    config_ = dir_.File("asset_agent_plugin_cfg.json");
    status_ = dir_.File("asset_agent_plugin_status.json");
    json config = {{"pluginPath",
                    {{"assetCollection", "/asset"},
                     {"configuration", "/asset/configuration"},
                     {"installedSoftware", "/asset/software"}}},
                   {"validateChecksumForFullAsset", true},
                   {"minIntervalToInvokeFullAsset", 0},
                   {"pad", std::string(200000, 'c')}};
    testsupport::WriteFile(config_, config.dump(3) + "\n");
    testsupport::WriteFile(status_, json({{"keep", std::string(200000, 's')}}).dump(3) + "\n");
  }

  std::vector<std::string> Command() const {
    auto argv = testsupport::PluginCommand(program_);
    argv.push_back(config_);
    argv.push_back(dir_.File("plugin.log"));
    return argv;
  }

  // Starts the plugin on `request`, its answer thrown away.
  pid_t Start(const std::string& request) const {
    const std::string input = dir_.File("request");
    testsupport::WriteFile(input, request);
    const std::vector<std::string> argv = Command();
    std::vector<char*> args;
    for (const auto& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::array<char*, 2> environment = {const_cast<char*>(path_.c_str()), nullptr};
    const std::string folder = dir_.Path().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open(input.c_str(), O_RDONLY);
      const int null = ::open("/dev/null", O_WRONLY);
      if (in < 0 || null < 0 || ::dup2(in, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
          ::chdir(folder.c_str()) != 0) {
        ::_exit(126);
      }
      ::execve(args[0], args.data(), environment.data());
      ::_exit(127);
    }
    return pid;
  }

  // Runs the plugin on `request` to its end and returns how long it took.
  Clock::duration Time(const std::string& request) const {
    const auto start = Clock::now();
    const pid_t pid = Start(request);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return Clock::now() - start;
  }

  // The temporaries a killed write left beside the two files; removed.
  int SweepTemporaries() const {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      if (entry.path().filename().string().find(".json.tmp-") != std::string::npos) {
        ++found;
        fs::remove(entry.path());
      }
    }
    return found;
  }

  // Replaces the status file the way the plugin does, so that it is never
  // seen half written.
  void ReplaceStatus(const json& status) const {
    testsupport::WriteFile(status_ + ".test", status.dump(3) + "\n");
    fs::rename(status_ + ".test", status_);
  }

  testsupport::TempDir dir_;
  std::string program_;
  std::string path_;  // the plugin's whole environment
  std::string config_;
  std::string status_;
};

TEST_F(FileSafety, KilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  const int trials = testsupport::LongTests() ? 1000 : 50;
  std::mt19937 random(20261215);

  // How long each kind of run takes here (the middle one of three, so that
  // one slowed by a busy machine does not stretch every trial); kills fall
  // anywhere in it, and a run that ends first is not waited past its end.
  std::map<Kind, std::vector<Clock::duration>> times;
  for (int round = 0; round < 3; ++round) {
    for (const Request& request : {Update({{"calibrate", round}}), Get(Kind::Inventory, "/asset", "cal"),
                                   Get(Kind::Software, "/asset/software", "cal")}) {
      times[request.kind].push_back(Time(request.text));
    }
  }
  std::map<Kind, Clock::duration> lengths;
  for (auto& [kind, each] : times) {
    std::sort(each.begin(), each.end());
    lengths[kind] = each[1];
  }
  ASSERT_EQ(SweepTemporaries(), 0);

  int midWrite = 0;
  std::map<std::string, int> outcomes;
  for (int trial = 0; trial < trials; ++trial) {
    const int pick = static_cast<int>(random() % 5);
    Request request = pick < 2   ? Update({{"trial", trial}, {"note", std::string(random() % 100000, 'u')}})
                      : pick < 4 ? Get(Kind::Inventory, "/asset", "t" + std::to_string(trial))
                                 : Get(Kind::Software, "/asset/software", "t" + std::to_string(trial));
    const std::optional<json> oldConfig = Parse(testsupport::ReadFile(config_));
    std::optional<json> oldStatus = Parse(testsupport::ReadFile(status_));
    ASSERT_TRUE(oldConfig && oldStatus) << "trial " << trial;
    if (request.kind == Kind::Software) {
      // An unknown checksum, so that the software route writes again.
      (*oldStatus)["softwareMD5"] = "stale-" + std::to_string(trial);
      ReplaceStatus(*oldStatus);
    }

    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(lengths[request.kind]);
    const auto delay = std::chrono::microseconds(random() % (length.count() * 3 / 2 + 1));
    const pid_t pid = Start(request.text);
    // Killed once the delay has passed, unless it ended first.
    const auto killAt = Clock::now() + delay;
    int waitStatus = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &waitStatus, WNOHANG)) == 0 && Clock::now() < killAt) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &waitStatus, 0);
    }
    const bool killed = WIFSIGNALED(waitStatus);
    const int left = SweepTemporaries();
    midWrite += left > 0 ? 1 : 0;

    const std::string configText = testsupport::ReadFile(config_);
    const std::string statusText = testsupport::ReadFile(status_);
    const std::optional<json> config = Parse(configText);
    const std::optional<json> status = Parse(statusText);
    ASSERT_TRUE(config) << "trial " << trial << ": configuration not JSON:\n" << configText.substr(0, 300);
    ASSERT_TRUE(status) << "trial " << trial << ": status file not JSON:\n" << statusText.substr(0, 300);
    json merged = *oldConfig;
    if (request.kind == Kind::Update) {
      merged.update(request.update, true);
    }
    const bool configOld = *config == *oldConfig;
    EXPECT_TRUE(configOld || *config == merged) << "trial " << trial << ": neither old nor new configuration";
    EXPECT_TRUE(StatusFollows(*oldStatus, *status)) << "trial " << trial;
    const bool statusOld = *status == *oldStatus;
    const std::string outcome = std::string(killed ? "killed" : "finished") + (left > 0 ? " mid-write" : "") +
                                (configOld && statusOld ? ", files unchanged" : ", a file replaced");
    ++outcomes[outcome];
  }
  for (const auto& [outcome, count] : outcomes) {
    std::cout << "[ outcome  ] " << count << " " << outcome << "\n";
  }
  std::cout << "[ outcome  ] " << midWrite << " of " << trials << " killed while a file was being written\n";

  // Whatever was left, the next run works with it.
  const auto answer = testsupport::RunProcess(Command(), {.input = Get(Kind::Inventory, "/asset", "after").text,
                                                          .workingDirectory = dir_.Path().string(),
                                                          .environment = {path_}});
  EXPECT_EQ(answer.out.substr(0, answer.out.find("\r\n")), "HTTP/1.1 200 OK");
}

// Whether `out` is a well-formed answer to `request` with request id `id`:
// a status line the route may give, header lines, and a body of its kind.
std::string Malformed(const Request& request, const std::string& id, const testsupport::ProcessResult& run) {
  if (run.timedOut || run.exitStatus != 0) {
    return "exit " + std::to_string(run.exitStatus) + (run.timedOut ? ", timed out" : "");
  }
  const std::size_t end = run.out.find("\r\n\r\n");
  if (end == std::string::npos) {
    return "no end of head";
  }
  const std::string head = run.out.substr(0, end + 2);
  const std::string body = run.out.substr(end + 4);
  const std::string statusLine = head.substr(0, head.find("\r\n"));
  std::set<std::string> allowed;
  switch (request.kind) {
    case Kind::Update:
    case Kind::Inventory: allowed = {"HTTP/1.1 200 OK"}; break;
    case Kind::Software: allowed = {"HTTP/1.1 200 OK", "HTTP/1.1 204 No Content"}; break;
    case Kind::Unknown: allowed = {"HTTP/1.1 404 Not Found"}; break;
  }
  if (allowed.count(statusLine) == 0) {
    return "status line " + statusLine + "\n" + run.out.substr(0, 400);
  }
  static const std::regex header("[A-Za-z0-9-]+: [^\r\n]*");
  for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
    const std::size_t next = head.find("\r\n", at);
    if (!std::regex_match(head.substr(at, next - at), header)) {
      return "header line " + head.substr(at, next - at);
    }
    at = next + 2;
  }
  if (head.find("\r\nX-Request-Id: " + id + "\r\n") == std::string::npos) {
    return "request id missing:\n" + head;
  }
  if (request.kind == Kind::Update && body != R"({"result":"success"})") {
    return "update body " + body.substr(0, 200);
  }
  if ((request.kind == Kind::Inventory || request.kind == Kind::Software) && statusLine.ends_with("200 OK") &&
      !Parse(body)) {
    return "body not JSON: " + body.substr(0, 200);
  }
  if (request.kind == Kind::Unknown && body != "ErrInvalidPluginPath") {
    return "404 body " + body.substr(0, 200);
  }
  return "";
}

TEST_F(FileSafety, TwentyProcessesAtOnceKeepBothFilesWhole) {
  using namespace std::chrono_literals;
  const auto deadline = Clock::now() + (testsupport::LongTests() ? 60s : 3s);
  constexpr int kProcesses = 20;
  std::mutex mutex;
  std::vector<std::string> faults;
  auto note = [&](std::string fault) {
    const std::lock_guard lock(mutex);
    faults.push_back(std::move(fault));
  };

  // Reads both files over and over while the plugins run.
  std::atomic<bool> running{true};
  std::atomic<int> samples{0};
  std::thread sampler([&] {
    while (running) {
      for (const std::string& file : {config_, status_}) {
        const std::string text = testsupport::ReadFile(file);
        if (!Parse(text)) {
          note("sample of " + file + " not JSON:\n" + text.substr(0, 300));
        }
      }
      ++samples;
    }
  });

  std::atomic<int> runs{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kProcesses; ++worker) {
    workers.emplace_back([&, worker] {
      // At least one of each kind per process, however slow the machine.
      for (int n = 0; n < 4 || Clock::now() < deadline; ++n) {
        const std::string id = "w" + std::to_string(worker) + "-" + std::to_string(n);
        const int pick = (worker + n) % 4;
        const Request request = pick == 0   ? Update({{"worker", worker}, {"n", n}})
                                : pick == 1 ? Get(Kind::Inventory, "/asset", id)
                                : pick == 2 ? Get(Kind::Software, "/asset/software", id)
                                            : Get(Kind::Unknown, "/nowhere", id);
        std::string text = request.text;
        if (request.kind == Kind::Update) {
          text.replace(text.find("X-Request-Id: upd"), 17, "X-Request-Id: " + id);
        }
        const auto run = testsupport::RunProcess(
            Command(),
            {.input = text, .workingDirectory = dir_.Path().string(), .timeoutMs = 120000, .environment = {path_}});
        ++runs;
        if (std::string fault = Malformed(request, id, run); !fault.empty()) {
          note(id + ": " + fault);
        }
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }
  running = false;
  sampler.join();

  std::cout << "[ parallel ] " << runs << " runs of " << kProcesses << " processes, " << samples
            << " samples of the two files\n";
  EXPECT_GE(runs, 4 * kProcesses);
  EXPECT_GT(samples, 0);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
  const std::optional<json> config = Parse(testsupport::ReadFile(config_));
  const std::optional<json> status = Parse(testsupport::ReadFile(status_));
  ASSERT_TRUE(config && status);
  EXPECT_EQ((*config)["pluginPath"]["installedSoftware"], "/asset/software");
  EXPECT_EQ((*status)["keep"].get<std::string>().size(), 200000U);
  EXPECT_EQ(SweepTemporaries(), 0) << "every write finished or cleaned up";
}

}  // namespace
