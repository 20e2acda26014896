// End-to-end: the plugin's three files (configuration, status file, log)
// replaced by things a hostile or careless neighbour could put there, and
// many plugin processes sharing one log.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each extra header must bring its own CRLF, because the blank line that ends the head is appended
// straight after extraHeaders.
std::string Request(const std::string& path, const std::string& extraHeaders = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: h\r\nX-Request-Id: hostile\r\n" + extraHeaders + "\r\n";
}

// Without a CRLF, find gives npos and substr returns the whole output, so a broken answer shows in
// full in the failed comparison.
std::string StatusLine(const std::string& out) {
  return out.substr(0, out.find("\r\n"));
}

// The search resumes one character after the start of each match, so overlapping matches count
// too: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++n;
  }
  return n;
}

// Gives each test a folder of its own with the plugin linked into it. The configuration, status
// file and log are left to the test, which puts its traps in their place before calling Run.
class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override { program_ = testsupport::LinkPlugin(dir_.Path().string()); }

  // A folder under the test folder with exactly `mode`.
  std::string Folder(const std::string& name, mode_t mode) {
    const std::string path = dir_.File(name);
    fs::create_directories(path);
    // The mode given when a folder is created is cut by the umask, while chmod sets it exactly.
    // Under umask 022 a folder meant to be 0775 would otherwise come out as 0755 and no longer be
    // writable by its group.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  // Only the configuration and log paths are passed, in that order. The status file has no
  // argument, so the tests place it beside the configuration.
  testsupport::ProcessResult Run(const std::string& request, const std::string& config, const std::string& log) {
    auto argv = testsupport::PluginCommand(program_);
    argv.push_back(config);
    argv.push_back(log);
    testsupport::ProcessOptions options;
    options.input = request;
    options.workingDirectory = dir_.Path().string();
    return testsupport::RunProcess(argv, options);
  }

  testsupport::TempDir dir_;
  std::string program_;
};

// Opening a FIFO normally waits for the other end, and nobody opens it here, so a plugin that
// opened one like a plain file would hang until the timeout. Each round swaps one file and leaves
// the other two usable.
TEST_F(HostileFiles, FifoInPlaceOfAnyFileNeitherBlocksNorStops) {
  for (const std::string which : {"configuration", "status", "log"}) {
    const std::string folder = Folder(which, 0755);
    const std::string config = folder + "/asset_agent_plugin_cfg.json";
    const std::string status = folder + "/asset_agent_plugin_status.json";
    const std::string log = folder + "/plugin.log";
    testsupport::WriteFile(config, "{}");
    testsupport::WriteFile(status, "{}");
    const std::string fifo = which == "configuration" ? config : which == "status" ? status : log;
    // mkfifo fails on a name that exists, so the file just written goes first. The log was never
    // written, and removing a missing file is no error.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const auto result = Run(Request("/asset"), config, log);
    ASSERT_FALSE(result.timedOut) << which;
    EXPECT_EQ(result.exitStatus, 0) << which;
    EXPECT_EQ(StatusLine(result.out), "HTTP/1.1 200 OK") << which << ": " << result.out.substr(0, 300);
    EXPECT_EQ(testsupport::SchemaViolations(testsupport::AnswerBody(result.out), "asset-collection.schema.json"), "")
        << which;
    // With the log itself refused, the reason can only be read from stderr. Reading the FIFO here
    // would also block the test.
    if (which == "log") {
      EXPECT_NE(result.err.find("log file refused: " + log + ": not a regular file"), std::string::npos) << result.err;
      // The refused FIFO must stay in place, not be swapped for a regular log file.
      EXPECT_TRUE(fs::is_fifo(log));
    } else {
      EXPECT_NE(testsupport::ReadFile(log).find("file refused ::, "), std::string::npos) << which;
    }
  }
}

TEST_F(HostileFiles, EndlessOrHugeConfigurationGivesTheDefaults) {
  const std::string huge = dir_.File("huge.json");
  testsupport::WriteFile(huge, "{\"pluginPath\": {\"drive\": \"/d\"}}");
  // Extends the short JSON text with zero bytes to 200 MiB; the file is normally sparse, so this
  // costs hardly any disk space.
  ASSERT_EQ(::truncate(huge.c_str(), 200 * 1024 * 1024), 0);
  const std::string endless = dir_.File("endless.json");
  // /dev/zero never reaches an end of file, so a reader without a limit would not return.
  ASSERT_EQ(::symlink("/dev/zero", endless.c_str()), 0);
  for (const auto& config : {huge, endless}) {
    // A log for each configuration, so that the refusal found below cannot come from the other
    // round.
    const std::string log = config + ".log";
    const auto result = Run(Request("/asset/drive"), config, log);
    ASSERT_FALSE(result.timedOut) << config;
    EXPECT_EQ(StatusLine(result.out), "HTTP/1.1 404 Not Found") << "only the default routes: " << result.out;
    EXPECT_NE(testsupport::ReadFile(log).find("file refused ::, "), std::string::npos) << config;
  }
}

TEST_F(HostileFiles, LinksPlantedInSharedFoldersAreNotFollowed) {
  // Group write permission is what makes the folder shared: someone other than the owner could
  // plant links in it.
  const std::string shared = Folder("shared", 0775);
  const std::string victim = dir_.File("victim");
  testsupport::WriteFile(victim, "precious\n");
  const std::string config = shared + "/asset_agent_plugin_cfg.json";
  const std::string status = shared + "/asset_agent_plugin_status.json";
  testsupport::WriteFile(config, "{}");

  // The status file a link to a file, the log a link to nowhere.
  ASSERT_EQ(::symlink(victim.c_str(), status.c_str()), 0);
  // Opening a dangling link with permission to create would make its target, which is why
  // created.log must still be absent after the run.
  ASSERT_EQ(::symlink(dir_.File("created.log").c_str(), (shared + "/plugin.log").c_str()), 0);
  auto result = Run(Request("/asset"), config, shared + "/plugin.log");
  EXPECT_EQ(StatusLine(result.out), "HTTP/1.1 200 OK") << result.out.substr(0, 300);
  EXPECT_NE(result.err.find("log file refused: " + shared + "/plugin.log: symbolic link not followed"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(testsupport::ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::exists(dir_.File("created.log")));

  // The log a link to a file: refused too; with a log of its own the
  // plugin says why it left the status file alone.
  fs::remove(shared + "/plugin.log");
  // symlink does not overwrite, so the old link had to go first; removing a link leaves its target
  // alone.
  ASSERT_EQ(::symlink(victim.c_str(), (shared + "/plugin.log").c_str()), 0);
  result = Run(Request("/asset"), config, shared + "/plugin.log");
  EXPECT_EQ(StatusLine(result.out), "HTTP/1.1 200 OK");
  EXPECT_EQ(testsupport::ReadFile(victim), "precious\n");
  result = Run(Request("/asset"), config, dir_.File("own.log"));
  EXPECT_EQ(StatusLine(result.out), "HTTP/1.1 200 OK");
  EXPECT_EQ(testsupport::ReadFile(victim), "precious\n");
  const std::string log = testsupport::ReadFile(dir_.File("own.log"));
  EXPECT_NE(log.find("file refused ::, ErrJSONFileCreateError"), std::string::npos) << log;
  EXPECT_NE(log.find(status + ": symbolic link not followed"), std::string::npos) << log;
}

// A log opened on a data file would append lines to it and spoil its JSON. Both files are
// therefore compared with their original text after each run.
TEST_F(HostileFiles, LogNamingADataFileIsRefused) {
  const std::string config = dir_.File("asset_agent_plugin_cfg.json");
  const std::string status = dir_.File("asset_agent_plugin_status.json");
  const std::string configText = "{\n   \"logLevel\": \"DEBUG\"\n}\n";
  const std::string statusText = "{\n   \"networkMD5\": \"x\"\n}\n";
  testsupport::WriteFile(config, configText);
  testsupport::WriteFile(status, statusText);
  const std::string statusAlias = dir_.File("status-alias.log");
  // A hard link is another name for the same inode, with no link to resolve, so comparing paths
  // cannot reveal it; the identity of the file has to be compared.
  ASSERT_EQ(::link(status.c_str(), statusAlias.c_str()), 0);
  struct Case {
    std::string name;
    std::string log;
    std::string refused;
  };
  // The last member is the path the message must name. It is the data file's usual path, not the
  // spelling passed as the log.
  const std::vector<Case> cases = {
      {"the configuration file itself", config, config},
      {"the configuration file by another spelling", dir_.Path().string() + "/./asset_agent_plugin_cfg.json", config},
      {"a second name of the status file", statusAlias, status},
  };
  for (const Case& c : cases) {
    // An unknown route is asked for because an /asset run records lastAssetInvocation in the
    // status file, which would break the exact comparison below.
    const auto result = Run(Request("/nowhere"), config, c.log);
    EXPECT_EQ(StatusLine(result.out), "HTTP/1.1 404 Not Found") << c.name;
    EXPECT_NE(result.err.find("log file refused: "), std::string::npos) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find("same file as " + c.refused), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(testsupport::ReadFile(config), configText) << c.name;
    EXPECT_EQ(testsupport::ReadFile(status), statusText) << c.name;
  }
  // A status path that does not exist yet is refused by name.
  const std::string fresh = Folder("fresh", 0755) + "/asset_agent_plugin_cfg.json";
  const std::string freshStatus = dir_.File("fresh/asset_agent_plugin_status.json");
  const auto result = Run(Request("/nowhere"), fresh, freshStatus);
  EXPECT_NE(result.err.find("same file as " + freshStatus), std::string::npos) << result.err;
  // Opening the path as a log would have created it.
  EXPECT_FALSE(fs::exists(freshStatus));
}

// The counterpart of the planted links: these folders are writable by their owner alone, so links
// in them are followed for all three files.
TEST_F(HostileFiles, LinksFromRootOnlyFoldersKeepWorking) {
  const std::string safe = Folder("etc", 0755);
  const std::string store = Folder("store", 0755);
  const std::string config = safe + "/asset_agent_plugin_cfg.json";
  testsupport::WriteFile(store + "/status.json", "{}");
  testsupport::WriteFile(store + "/config.json", "{}");
  ASSERT_EQ(::symlink((store + "/config.json").c_str(), config.c_str()), 0);
  ASSERT_EQ(::symlink((store + "/status.json").c_str(), (safe + "/asset_agent_plugin_status.json").c_str()), 0);
  // The target does not exist yet, so the log has to be created through the link.
  ASSERT_EQ(::symlink((store + "/plugin.log").c_str(), (safe + "/plugin.log").c_str()), 0);
  const auto result = Run(Request("/asset"), config, safe + "/plugin.log");
  EXPECT_EQ(StatusLine(result.out), "HTTP/1.1 200 OK");
  EXPECT_NE(testsupport::ReadFile(store + "/status.json").find("lastAssetInvocation"), std::string::npos);
  EXPECT_NE(testsupport::ReadFile(store + "/plugin.log").find("Starting ASSET-PLUGIN"), std::string::npos);
  // The new status must reach the target while the link survives; renaming a temporary over the
  // link's own path would replace the link with a file.
  EXPECT_TRUE(fs::is_symlink(safe + "/asset_agent_plugin_status.json"));
}

// Twenty plugin processes at once for a few seconds (and at least eight
// runs each, so that a slow emulated processor rotates too), each run
// logging about 20 KB, against a 1 MB log: many rotations, some in the same
// millisecond.
TEST_F(HostileFiles, ParallelProcessesKeepEveryLogLineAndSoundBackups) {
  const std::string config = dir_.File("asset_agent_plugin_cfg.json");
  const std::string log = dir_.File("asset_agent_plugin.log");
  // The high backup count keeps old logs from being deleted, since a deleted backup would take its
  // start lines out of the count below.
  testsupport::WriteFile(config, R"({"maxLogFileSizeInMB": 1, "oldLogFileToKeep": 1000})");
  testsupport::WriteFile(dir_.File("request"), Request("/nowhere", "X-Pad: " + std::string(20000, 'x') + "\r\n"));
  // Each loop goes on until the time is up and it has made eight runs, so there are at least 20 *
  // 8 = 160. At about 20 KB each that is some 3.2 MB, enough to fill a 1 MB log several times.
  // Each loop leaves its number of runs in a count file.
  const std::string script = R"(
    end=$((SECONDS + 4))
    for i in $(seq 1 20); do
      ( n=0
        while [ $SECONDS -lt $end ] || [ $n -lt 8 ]; do "$@" <request >/dev/null 2>&1; n=$((n + 1)); done
        echo $n >count-$i ) &
    done
    wait)";
  // After the script, bash takes the next word as $0 and the rest as "$@", which is thus the
  // plugin's command line.
  std::vector<std::string> argv = {"/bin/bash", "-c", script, "bash"};
  for (const auto& arg : testsupport::PluginCommand(program_)) {
    argv.push_back(arg);
  }
  argv.push_back(config);
  argv.push_back(log);
  testsupport::ProcessOptions options;
  options.workingDirectory = dir_.Path().string();
  options.timeoutMs = 120000;
  const auto run = testsupport::RunProcess(argv, options);
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  std::size_t runs = 0;
  // Starts with the lines still in the live log; the loop adds those from the backups.
  std::size_t starts = Count(testsupport::ReadFile(log), "Starting ASSET-PLUGIN");
  std::size_t backups = 0;
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("count-")) {
      runs += std::stoul(testsupport::ReadFile(entry.path().string()));
      continue;
    }
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left behind: " << name;
    // The hyphen tells backups from the live log and the configuration, whose names go on with a
    // dot or an underscore.
    if (!name.starts_with("asset_agent_plugin-")) {
      continue;
    }
    ASSERT_TRUE(name.ends_with(".log.gz")) << "not compressed: " << name;
    ++backups;
    testsupport::ProcessOptions gzipOptions;
    const auto test = testsupport::RunProcess({"/bin/gzip", "-t", entry.path().string()}, gzipOptions);
    EXPECT_EQ(test.exitStatus, 0) << name << ": " << test.err;
    const auto unpacked = testsupport::RunProcess({"/bin/gzip", "-dc", entry.path().string()}, gzipOptions);
    starts += Count(unpacked.out, "Starting ASSET-PLUGIN");
  }
  EXPECT_GE(backups, 2U) << "the test must rotate";
  EXPECT_GT(runs, 20U);
  // Fewer starts than runs would mean a line lost in a rotation, more would mean one kept twice.
  EXPECT_EQ(starts, runs) << "every run's first line is kept";
}

}  // namespace
