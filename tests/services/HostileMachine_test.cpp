// The whole inventory over a machine whose every file the collectors open
// is something hostile: a FIFO nobody writes, a FIFO whose writer never
// writes, an endless device, a huge file, a folder, a link to nowhere, a
// link to itself. The inventory must come back without any collector
// running into its time limit, without a fault, and without reading an
// endless source whole.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dal/AssetDalImpl.h"
#include "services/AssetService.h"
#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace plugin::services {
namespace {

namespace fs = std::filesystem;

// Passes everything to a fixture tree and notes every file opened.
class RecordingFileSystem final : public env::FileSystem {
 public:
  explicit RecordingFileSystem(const std::string& root)
      : base_(std::make_shared<env::RootedFileSystem>(root, env::GetFileSystem())) {}

  Result<env::FileInfo> Stat(const std::string& path) const override { return base_->Stat(path); }
  Result<env::FileInfo> Lstat(const std::string& path) const override { return base_->Lstat(path); }
  Result<std::vector<std::string>> ListDirectory(const std::string& path) const override {
    return base_->ListDirectory(path);
  }
  Result<std::string> ReadLink(const std::string& path) const override { return base_->ReadLink(path); }
  Result<std::unique_ptr<Reader>> OpenFile(const std::string& path) const override {
    {
      // The lock covers only the set and is released before the file is opened, so an open that
      // takes long doesn't hold up other threads.
      const std::lock_guard lock(mutex_);
      // Noted before the open is tried, so files that are missing or can't be opened are recorded
      // as well.
      opened_.insert(path);
    }
    return base_->OpenFile(path);
  }
  Result<std::unique_ptr<Reader>> OpenUntrustedFile(const std::string& path, std::int64_t maxSize) const override {
    {
      const std::lock_guard lock(mutex_);
      opened_.insert(path);
    }
    return base_->OpenUntrustedFile(path, maxSize);
  }

  // Returns a copy made under the lock, so the caller can walk it while other threads still add
  // paths.
  [[nodiscard]] std::set<std::string> Opened() const {
    const std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::shared_ptr<const env::FileSystem> base_;
  // Mutable because the interface's open methods are const, yet have to note the path.
  mutable std::mutex mutex_;
  mutable std::set<std::string> opened_;
};

// The fixture trees of the collectors, merged into one machine.
void BuildMachine(const fs::path& root) {
  for (const char* tree : {"sysinfo/dell-r6515", "disk/workstation", "service/systemd-machine", "user/basic",
                           "share/samba-nfs", "monitor/drm-intel", "raid/mdstat/raid1x3-raid5-10disk",
                           "network/edge-cases", "os/machines/rhel-caracas", "processor/x86-intel-atom-z8350-tablet",
                           "smbios/dell-precision-tower-3620-sysfs", "software/agent-with-build-text"}) {
    // The first tree to have an entry keeps it.
    const fs::path from = testsupport::Fixture(tree);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
      const fs::path to = root / entry.path().lexically_relative(from);
      // Looks at the entry itself without following links. A link whose target is missing would
      // otherwise count as absent, and creating it a second time would throw.
      if (fs::exists(fs::symlink_status(to))) {
        continue;
      }
      // Has to come before the folder check, which follows links: a link to a folder would turn
      // into a real, empty folder.
      if (entry.is_symlink()) {
        fs::copy_symlink(entry.path(), to);
      } else if (entry.is_directory()) {
        fs::create_directories(to);
      } else {
        fs::copy_file(entry.path(), to);
      }
    }
  }
  // Copying a file doesn't create its parent folders, so this one is made in case none of the
  // trees brought it.
  fs::create_directories(root / "var/log");
  fs::copy_file(testsupport::Fixture("memory/meminfo/x86-3.7gb-host-with-swap.txt"), root / "proc/meminfo",
                fs::copy_options::skip_existing);
  fs::copy_file(testsupport::Fixture("memory/boot-logs/kern.log"), root / "var/log/kern.log",
                fs::copy_options::skip_existing);
}

struct Machine {
  std::shared_ptr<testsupport::LogCapture> log = std::make_shared<testsupport::LogCapture>();
  std::shared_ptr<dal::core::MachineContext> context = std::make_shared<dal::core::MachineContext>();

  explicit Machine(std::shared_ptr<const env::FileSystem> files) {
    // Has to run before the move below; the other way round the environment would be built on a
    // null file system.
    context->Env = std::make_shared<testsupport::FakeEnv>(files);
    context->Files = std::move(files);
    context->Parser = procParser::ParserFactory().GetParser();
    context->DetectHypervisor = &testsupport::NoHypervisor;
    context->Log = testsupport::CapturingLog("hostile", log);
  }
};

class Deps final : public model::AssetServiceDependencies, public model::AssetDalDependencies {
 public:
  explicit Deps(std::shared_ptr<const dal::core::MachineContext> machine) : machine_(std::move(machine)) {}
  std::unique_ptr<model::AssetDal> GetAssetDal() override {
    return std::make_unique<dal::assetDalImpl>(*this, machine_->Log);
  }
  std::shared_ptr<const dal::core::MachineContext> GetMachineContext() override { return machine_; }
  // The configuration parts and the service setup are null because the inventory here runs without
  // a configuration.
  std::unique_ptr<model::ConfigDal> GetConfigDal() override { return nullptr; }
  std::unique_ptr<model::ConfigService> GetConfigService() override { return nullptr; }
  std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() override { return json::GetDeserializerJSON(); }
  std::unique_ptr<json::SerializerJSON> GetSerializerJSON() override { return json::GetSerializerJSON(); }
  std::shared_ptr<clar::ServiceInit> GetServiceInit() override { return nullptr; }

 private:
  std::shared_ptr<const dal::core::MachineContext> machine_;
};

// Runs the whole inventory; returns its log.
std::string Inventory(const std::shared_ptr<const env::FileSystem>& files, bool* collected) {
  Machine machine(files);
  Deps deps(machine.context);
  assetServiceImpl service(deps, dal::kCollectors, machine.context->Log);
  auto [collection, err] = service.Process(model::AssetContext{{"hostile"}});
  *collected = collection != nullptr;
  return machine.log->Text();
}

// Every file the inventory opens on the sound machine (present or not).
const std::set<std::string>& OpenedFiles() {
  // Built on first use and then shared by all kinds, so the sound machine is inventoried once. The
  // temporary folder is gone afterwards, which does no harm: the set holds paths as the collectors
  // see them, not paths below that folder.
  static const std::set<std::string> opened = [] {
    testsupport::TempDir dir;
    BuildMachine(dir.Path());
    auto recording = std::make_shared<RecordingFileSystem>(dir.Path().string());
    bool collected = false;
    (void)Inventory(recording, &collected);
    return recording->Opened();
  }();
  return opened;
}

// A way to spoil one file. Whatever descriptors `plant` puts into `held` must stay open during the
// inventory; the test closes them afterwards.
struct Kind {
  std::string name;
  // Reading it costs a full read limit: planted at every eighth file only,
  // unless the long variant runs.
  bool heavy;
  // Puts the hostile thing at `path`; `scratch` is a folder outside the
  // machine for what the things share.
  void (*plant)(const fs::path& path, const fs::path& scratch, std::vector<int>& held);
};

void Fifo(const fs::path& path, const fs::path&, std::vector<int>&) {
  // A failed ASSERT leaves only this function, not the test, which goes on to the next path with
  // the failure recorded.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void HeldFifo(const fs::path& path, const fs::path&, std::vector<int>& held) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  // Opening for reading and writing doesn't wait for another party and keeps a writer attached. A
  // reader therefore gets neither data nor the end of the file, which is the hard case for a
  // blocking read.
  const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << path;
  held.push_back(writer);
}

void EndlessDevice(const fs::path& path, const fs::path&, std::vector<int>&) {
  // A link will do, as creating a device node needs special rights. The target is absolute and so
  // leads to the real device outside the machine's tree.
  fs::create_symlink("/dev/zero", path);
}

void HugeFile(const fs::path& path, const fs::path& scratch, std::vector<int>&) {
  // Written once per test and then only linked to, so that many planted paths don't each cost 40
  // MiB of disk.
  const fs::path huge = scratch / "huge";
  if (!fs::exists(huge)) {
    // Lines as a key-value file has them, well past the read limit.
    std::string text;
    // A line has 56 characters plus the digits of its number, 57 for Key0, so it takes about
    // 678,000 lines to reach 41,943,040 bytes.
    for (int i = 0; text.size() < 40 * 1024 * 1024; ++i) {
      text += "Key" + std::to_string(i) + ":  " + std::string(40, 'v') + " 12345 kB\n";
    }
    testsupport::WriteFile(huge.string(), text);
  }
  fs::create_symlink(huge, path);
}

void Folder(const fs::path& path, const fs::path&, std::vector<int>&) {
  fs::create_directory(path);
}

void Nowhere(const fs::path& path, const fs::path&, std::vector<int>&) {
  // A relative target is looked up in the link's own folder, where no such entry exists: the link
  // itself is there, but opening it fails.
  fs::create_symlink("nowhere-at-all", path);
}

void Loop(const fs::path& path, const fs::path&, std::vector<int>&) {
  // The target is the link's own name in the same folder, so following it never arrives and the
  // system gives up with an error.
  fs::create_symlink(path.filename(), path);
}

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

class HostileMachine : public ::testing::TestWithParam<Kind> {};

TEST_P(HostileMachine, InventoryComesBackWithoutTimeoutsOrFaults) {
  const std::set<std::string>& opened = OpenedFiles();
  // Guards against an empty pass: if the recording broke, hardly anything would be planted and the
  // checks below would hold trivially.
  ASSERT_GT(opened.size(), 50U) << "the sound machine's inventory reads its files";

  testsupport::TempDir dir;
  // The two folders lie side by side, so the shared huge file isn't part of the machine being
  // inventoried.
  const fs::path root = dir.Path() / "machine";
  const fs::path scratch = dir.Path() / "scratch";
  fs::create_directories(scratch);
  BuildMachine(root);
  std::vector<int> held;
  std::size_t planted = 0;
  // With a stride of 8 the paths at index 0, 8, 16 and so on are replaced, which keeps the number
  // of costly reads down.
  const std::size_t stride = GetParam().heavy && !testsupport::LongTests() ? 8 : 1;
  std::size_t index = 0;
  for (const std::string& path : opened) {
    if (index++ % stride != 0) {
      continue;
    }
    // The leading slash has to go: joining a path with an absolute one drops the left side, and
    // the removal below would then hit the real file of the host running the test.
    const fs::path target = root / path.substr(1);
    std::error_code ec;
    // Real folders stay, since other files of the machine live in them. A link to a folder doesn't
    // count as one here and is replaced.
    if (fs::is_directory(fs::symlink_status(target, ec))) {
      continue;
    }
    // The name must be free first, because creating a FIFO, a link or a folder fails or does
    // nothing when the entry already exists.
    fs::remove(target, ec);
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      continue;  // a file where the path needs a folder
    }
    GetParam().plant(target, scratch, held);
    ++planted;
  }
  // More than half of the chosen paths must have been planted. With 80 opened files and a stride
  // of 8, ten are chosen and at least six must succeed.
  EXPECT_GT(planted, opened.size() / stride / 2);

  bool collected = false;
  const std::string log =
      Inventory(std::make_shared<env::RootedFileSystem>(root.string(), env::GetFileSystem()), &collected);
  // Closed only after the inventory: without its writer a silent FIFO would behave like the kind
  // that has none.
  for (const int fd : held) {
    ::close(fd);
  }
  EXPECT_TRUE(collected) << log;
  std::string lower = log;
  // Messages may spell it "Timeout" or "timeout", so the search runs on lower case. The parameter
  // is unsigned because `tolower` isn't defined for negative values, which bytes above 127 can be
  // as plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(lower.find("timeout"), std::string::npos) << log;
  // A collector that throws leaves a stack trace in the log, so either spelling means that a fault
  // was caught on the way.
  EXPECT_EQ(lower.find("stack trace"), std::string::npos) << log;
  EXPECT_EQ(lower.find("stacktrace"), std::string::npos) << log;
}

// The kind's name becomes part of the test's name, so it must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryOpenedFile, HostileMachine,
                         ::testing::Values(Kind{"FifoWithoutWriter", false, &Fifo},
                                           Kind{"FifoWithSilentWriter", false, &HeldFifo},
                                           Kind{"EndlessDevice", true, &EndlessDevice},
                                           Kind{"HugeFile", true, &HugeFile}, Kind{"Folder", false, &Folder},
                                           Kind{"LinkToNowhere", false, &Nowhere}, Kind{"LinkToItself", false, &Loop}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace plugin::services
