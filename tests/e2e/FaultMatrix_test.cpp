// End to end: every external tool the collectors run, replaced in turn by
// one that is missing, fails without a word, prints garbage, prints 100 MB
// or never ends. The full inventory still answers 200 in time, with only
// that tool's sections touched, the log naming the failure, no command
// left running and the plugin's memory bounded.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

enum class Fault { Missing, Fails, Garbage, Huge, Hangs };

const char* Name(Fault fault) {
  switch (fault) {
    case Fault::Missing: return "Missing";
    case Fault::Fails: return "Fails";
    case Fault::Garbage: return "Garbage";
    case Fault::Huge: return "Huge";
    case Fault::Hangs: return "Hangs";
  }
  return "?";
}

// A tool found through PATH, and the sections of the inventory it feeds
// (directly, or through a value other sections are derived from). Empty:
// it feeds nearly everything.
struct Tool {
  std::string name;
  std::set<std::string> feeds;
};

const std::set<std::string> kClassification = {"resourceType", "subResourceType", "virtualType", "system"};

std::set<std::string> With(std::set<std::string> sections, const std::set<std::string>& more) {
  sections.insert(more.begin(), more.end());
  return sections;
}

const std::vector<Tool>& Tools() {
  static const std::vector<Tool> tools = {
      {"lshw", With({"bios", "baseBoard", "drives", "physicalDrives", "networks", "monitors"}, kClassification)},
      {"dmidecode", {"processors", "physicalMemory"}},
      {"lscpu", {"processors"}},
      {"timedatectl", {"system", "os"}},
      {"tune2fs", {"os"}},
      {"stat", {"os"}},
      {"df", {"os", "drives", "logicalVolume", "raidController"}},
      {"tail", {"os"}},
      {"cut", {"os"}},
      {"lvdisplay", {"logicalVolume"}},
      {"sed", {"logicalVolume", "drives"}},
      {"lsblk", {"raidController"}},
      {"smartctl", {"raidController"}},
      {"systemctl", {"services"}},
      {"dpkg-query", {"installedSoftwares", "agentInstalledUTC"}},
      {"rpm", {"installedSoftwares", "agentInstalledUTC", "os"}},
      {"grep",
       {"processors", "physicalMemory", "system", "os", "installedSoftwares", "agentInstalledUTC", "logicalVolume"}},
      {"bash", {}},
  };
  return tools;
}

// What a tool prints when it prints garbage: control bytes, half an XML
// document, broken key-value and table lines, a line of 200 KB, and no
// final newline.
std::string Garbage() {
  std::string text;
  for (int i = 0; i < 512; ++i) {
    text += static_cast<char>(i * 37 % 256);
  }
  text += "\n<?xml version=\"1.0\"?><list><node id=\"x\" class=\"system\"><description>";
  text += "\nKey:\tValue: more: colons\n:\n::\n\t\t\n";
  text += "Version: \nSpeed: Unknown\nThread(s) per core: lots\nTime zone: /\ncreated: \x01\n";
  text += "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n-\n%s%n%d\n";
  text += std::string(200 * 1024, 'G');
  text += "\n0x7fffffffffffffffffffff \xff\xfe GB kB mB\n/dev/\n</node";
  return text;
}

// The fake tool's script. `marker` records that it was started.
std::string Script(Fault fault, const std::string& marker, const std::string& garbage) {
  std::string script = "#!/bin/sh\necho \"$0 $*\" >>'" + marker + "'\n";
  switch (fault) {
    case Fault::Missing: break;
    case Fault::Fails: script += "exit 3\n"; break;
    case Fault::Garbage: script += "exec /usr/bin/cat '" + garbage + "'\n"; break;
    case Fault::Huge:
      script += "/usr/bin/yes 'Version: 1 Speed: 2 <node>: value' | /usr/bin/head -c 100000000\n";
      break;
    case Fault::Hangs: script += "/usr/bin/sleep 100000\n"; break;
  }
  return script;
}

// The sum of the collection's time limits: a full inventory ends within it
// whatever hangs.
constexpr auto kAllTimeLimits = 15s * 8 + 60s * 8 + 120s + 15s;

// Every row compares its run with a run on the machine's own tools. A
// ctest run records that once, before the rows (the DISABLED_RecordBaseline
// test below, a fixture of the test list), in the tests' working folder; a
// row run on its own, or one whose record is older than the plugin or stale,
// makes its own.
constexpr const char* kBaselineFile = "fault-matrix-baseline.json";

json RecordedBaseline() {
  std::error_code err;
  const auto recorded = fs::last_write_time(kBaselineFile, err);
  if (err) {
    return nullptr;
  }
  const auto built = fs::last_write_time(testsupport::PluginBinary(), err);
  if (err || recorded < built || fs::file_time_type::clock::now() - recorded > 30min) {
    return nullptr;
  }
  json body = json::parse(testsupport::ReadFile(kBaselineFile), nullptr, false);
  return body.is_object() ? body : json(nullptr);
}

struct InventoryRun {
  testsupport::ProcessResult process;
  std::chrono::steady_clock::duration took{};
  std::string log;
  bool toolStarted = false;
  json body;
};

class FaultMatrix : public ::testing::TestWithParam<std::tuple<std::size_t, Fault>> {
 protected:
  static void SetUpTestSuite() {
    // Whatever the plugin leaves behind becomes ours to reap when it exits
    // (an emulator may not offer this; leftovers are then init's).
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  // Runs a full inventory with `tool` replaced as `fault` says (or every
  // tool as the machine has it, when `tool` is empty).
  InventoryRun Inventory(const std::string& tool, Fault fault, const std::string& tag) {
    const fs::path root = dir_.Path() / tag;
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    const std::string marker = (root / "started").string();
    const std::string garbage = (root / "garbage").string();
    testsupport::WriteFile(garbage, Garbage());
    for (const Tool& each : Tools()) {
      const fs::path path = bin / each.name;
      if (each.name == tool) {
        if (fault != Fault::Missing) {
          testsupport::WriteFile(path.string(), Script(fault, marker, garbage));
          fs::permissions(path, fs::perms::owner_all);
        }
      } else if (const std::string real = testsupport::RealTool(each.name); !real.empty()) {
        fs::create_symlink(real, path);
      }
    }
    const std::string program = testsupport::LinkPlugin(root.string());
    const std::string config = (root / "asset_agent_plugin_cfg.json").string();
    const std::string log = (root / "plugin.log").string();
    testsupport::WriteFile(config, R"({"logLevel": "DEBUG"})");
    testsupport::WriteFile((root / "asset_agent_plugin_status.json").string(), "{}");

    auto argv = testsupport::PluginCommand(program);
    argv.push_back(config);
    argv.push_back(log);
    testsupport::ProcessOptions options;
    options.input = "GET /asset HTTP/1.1\r\nHost: h\r\nX-Request-Id: faults\r\n\r\n";
    options.workingDirectory = root.string();
    options.environment = {"PATH=" + bin.string()};
    options.timeoutMs = static_cast<int>(std::chrono::milliseconds(kAllTimeLimits + 60s).count());
    options.samplePeakMemory = true;

    InventoryRun run;
    const auto started = std::chrono::steady_clock::now();
    run.process = testsupport::RunProcess(argv, options);
    run.took = std::chrono::steady_clock::now() - started;
    std::ifstream in(log);
    run.log.assign(std::istreambuf_iterator<char>(in), {});
    run.toolStarted = fs::exists(marker);
    run.body = json::parse(testsupport::AnswerBody(run.process.out), nullptr, false);
    if (run.body.is_object()) {
      run.body.erase("createTimeUTC");
    }
    return run;
  }

  // Whether anything started from this test's tools is still running a
  // moment after the plugin exited (it is killed then). Every fake tool is
  // a script under `root`, so its command line names `root`.
  bool LeftRunning() const {
    const std::string root = dir_.Path().string();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      std::vector<pid_t> alive = RunningUnder(root);
      const std::vector<pid_t> orphans = OurChildren();
      alive.insert(alive.end(), orphans.begin(), orphans.end());
      if (alive.empty()) {
        return false;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        for (const pid_t pid : alive) {
          ::kill(pid, SIGKILL);
        }
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  // Our own live children: with no run of ours going on, these are what a
  // plugin left behind and the system handed to us.
  static std::vector<pid_t> OurChildren() {
    std::vector<pid_t> found;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream children(task.path() / "children");
      for (pid_t pid = 0; children >> pid;) {
        if (Alive(pid)) {
          found.push_back(pid);
        }
      }
    }
    return found;
  }

  static bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
  }

  // Live processes (not zombies) whose command line mentions `root`.
  static std::vector<pid_t> RunningUnder(const std::string& root) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string args((std::istreambuf_iterator<char>(cmdline)), {});
      if (args.find(root) == std::string::npos) {
        continue;
      }
      const auto pid = static_cast<pid_t>(std::stol(name));
      if (Alive(pid)) {
        found.push_back(pid);
      }
    }
    return found;
  }

  testsupport::TempDir dir_;
};

TEST_P(FaultMatrix, InventoryStillAnswersWithOnlyThatToolsSectionsTouched) {
  const auto [index, fault] = GetParam();
  const Tool& tool = Tools()[index];
  // By default one tool of a time-boxed section and one of the OS section
  // hang; each costs about 15 s (the OS one its own limit of 10 s).
  if (fault == Fault::Hangs && tool.name != "lscpu" && tool.name != "tune2fs" && !testsupport::LongTests()) {
    GTEST_SKIP() << "a hanging tool costs its collectors' full time limits; set ASSET_LONG_TESTS=1";
  }
  InventoryRun baseline;
  baseline.body = RecordedBaseline();
  if (baseline.body.is_null()) {
    baseline = Inventory("", Fault::Missing, "baseline");
    ASSERT_FALSE(LeftRunning());
  }
  const InventoryRun run = Inventory(tool.name, fault, "fault");
  const bool leftRunning = LeftRunning();
  const std::string what = tool.name + " " + Name(fault);

  RecordProperty("peakRssKb", std::to_string(run.process.peakRssKb));
  RecordProperty("tookMs", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(run.took).count()));
  ASSERT_FALSE(run.process.timedOut) << what;
  EXPECT_EQ(run.process.exitStatus, 0) << what;
  ASSERT_EQ(run.process.out.substr(0, run.process.out.find("\r\n")), "HTTP/1.1 200 OK") << what;
  EXPECT_LT(run.took, kAllTimeLimits) << what;
  EXPECT_FALSE(leftRunning) << what << ": a command outlived the plugin";
  EXPECT_EQ(testsupport::SchemaViolations(testsupport::AnswerBody(run.process.out), "asset-collection.schema.json"), "")
      << what;
#if !defined(ASSET_TEST_EMULATOR) && !defined(__SANITIZE_ADDRESS__)
  // Under an emulator or a sanitizer the process holds far more than the
  // plugin does.
  EXPECT_GT(run.process.peakRssKb, 0) << what;
  EXPECT_LT(run.process.peakRssKb, 64 * 1024) << what << ": peak memory";
#endif

  // Only what the tool feeds may change.
  ASSERT_TRUE(baseline.body.is_object() && run.body.is_object()) << what;
  if (!tool.feeds.empty()) {
    std::set<std::string> keys;
    for (const auto& [key, value] : baseline.body.items()) {
      keys.insert(key);
    }
    for (const auto& [key, value] : run.body.items()) {
      keys.insert(key);
    }
    for (const std::string& key : keys) {
      if (tool.feeds.count(key) == 0) {
        EXPECT_EQ(run.body.value(key, json()), baseline.body.value(key, json())) << what << ": section " << key;
      }
    }
  }

  // The operating system and the machine's name come from files: a tool
  // of the install date or of the zone name, however it fails, costs that
  // one value, never the section.
  const auto without = [](json section, const char* key) {
    if (section.is_object()) {
      section.erase(key);
    }
    return section;
  };
  EXPECT_EQ(without(run.body.value("os", json()), "installDate"),
            without(baseline.body.value("os", json()), "installDate"))
      << what << ": the operating system section";
  EXPECT_EQ(run.body.value("/system/systemName"_json_pointer, json()),
            baseline.body.value("/system/systemName"_json_pointer, json()))
      << what << ": the system section";

  // A failure is a failure however it shows: the sections come out as
  // when the tool is missing.
  if (fault == Fault::Fails || fault == Fault::Huge) {
    const InventoryRun missing = Inventory(tool.name, Fault::Missing, "missing");
    EXPECT_FALSE(LeftRunning());
    EXPECT_EQ(run.body, missing.body) << what;
  }

  // The log names it, whenever the tool was started.
  if (run.toolStarted) {
    switch (fault) {
      case Fault::Fails:
      case Fault::Huge:
        // The failed command's line names it; so does the notice of a
        // command stopped for printing too much.
        EXPECT_NE(run.log.find(tool.name), std::string::npos) << what << "\n" << run.log;
        break;
      case Fault::Hangs: EXPECT_NE(run.log.find("imeout"), std::string::npos) << what << "\n" << run.log; break;
      case Fault::Missing:
      case Fault::Garbage: break;
    }
  }
}

// Run by ctest before the rows (see above), never by default.
TEST_F(FaultMatrix, DISABLED_RecordBaseline) {
  const InventoryRun baseline = Inventory("", Fault::Missing, "baseline");
  ASSERT_FALSE(LeftRunning());
  ASSERT_TRUE(baseline.body.is_object());
  const std::string partial = std::string(kBaselineFile) + ".part";
  testsupport::WriteFile(partial, baseline.body.dump());
  fs::rename(partial, kBaselineFile);
}

std::string CaseName(const ::testing::TestParamInfo<FaultMatrix::ParamType>& info) {
  std::string name = Tools()[std::get<0>(info.param)].name + Name(std::get<1>(info.param));
  std::erase(name, '-');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryTool, FaultMatrix,
                         ::testing::Combine(::testing::Range<std::size_t>(0, Tools().size()),
                                            ::testing::Values(Fault::Missing, Fault::Fails, Fault::Garbage, Fault::Huge,
                                                              Fault::Hangs)),
                         CaseName);

}  // namespace
