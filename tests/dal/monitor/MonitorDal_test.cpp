/*
 * Checks how graphics adapters are gathered from three sources tried in turn: lshw's display
 * class, the kernel's card listing under /sys/class/drm, and lspci. The collector tests run Info
 * on a FakeMachine with a fixture's files and canned commands, then compare the records, the
 * commands run and the log. Two tests hold a source back to check the time limits; they release it
 * and wait for the abandoned workers before going on. The rest take lspci's parser and runner, the
 * search for its program and the card listing one at a time.
 */
#include "dal/monitor/MonitorDal.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dal/core/TimeBoxes.h"
#include "dal/lshw/ListingRun.h"
#include "dal/monitor/GraphicsCards.h"
#include "support/FakeMachine.h"
#include "support/GatedFileSystem.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::monitor {
namespace {

using resourceModel::asset::Monitor;

// Serves as the key of the canned answer and as the command that HangingLister blocks on, so the
// two cannot drift apart.
constexpr const char* kDisplayList = "lshw -c display -xml";

Monitor Display(std::string name, std::string manufacturer, std::string description, std::string version) {
  Monitor monitor;
  monitor.Name = std::move(name);
  monitor.Manufacturer = std::move(manufacturer);
  monitor.Description = std::move(description);
  monitor.Version = std::move(version);
  return monitor;
}

std::string Capture(const std::string& relative) {
  return testsupport::ReadFile(testsupport::Fixture(relative));
}

// What "lshw -c display -xml" prints on the machine of a full capture: the
// capture's header and its display node, inside a list when the capture
// has one.
std::string DisplayClassOutput(const std::string& capture) {
  // The node is cut at the first closing tag after its start; 7 is the length of "</node>". The
  // display node must therefore have no child nodes, whose end would cut it short, and it must be
  // present, as substr throws otherwise.
  const std::size_t start = capture.find("<node id=\"display\"");
  const std::string node = capture.substr(start, capture.find("</node>", start) + 7 - start);
  const std::size_t list = capture.find("<list>");
  if (list != std::string::npos) {
    return capture.substr(0, list) + "<list>\n" + node + "\n</list>\n";
  }
  // Without a list the header is whatever stands before the first node, and the display node
  // becomes the root of the document.
  return capture.substr(0, capture.find("<node")) + node + "\n";
}

// A listing with two display nodes is passed over for the graphics cards. Neither node has a
// vendor, so the manufacturer in the expected record shows that it came from the cards although
// the product name is the same.
const char* kTwoAdapters =
    "<?xml version=\"1.0\" standalone=\"yes\" ?>\n<list>\n"
    "<node id=\"display:0\" class=\"display\"><product>HD Graphics 620</product></node>\n"
    "<node id=\"display:1\" class=\"display\"><product>GP108M</product></node>\n</list>\n";

// These three are what the lspci capture of the virtual machine yields, in this order. The second
// shows that a multimedia video controller counts as an adapter too.
const Monitor kVirtioGpu = Display("Virtio GPU", "Red Hat, Inc.", "VGA compatible controller", "01");
const Monitor kTvCard = Display("CX23887/8 PCIe Broadcast Audio and Video Decoder with 3D Comb",
                                "Conexant Systems, Inc.", "Multimedia video controller", "04");
const Monitor kBoardGraphics =
    Display("X11SPM-F graphics", "Super Micro Computer Inc", "VGA compatible controller", "41");

TEST(MonitorCollector, FirstSourceThatNamesTheAdapters) {
  struct Case {
    std::string name;
    std::string fixture;
    // Absent and empty are different cases: a lister that is missing is logged as a failed
    // command, while blank output leads to the next source without a log entry.
    std::optional<std::string> lshw;  // absent: not installed
    std::map<std::string, std::string> lspci;
    std::vector<Monitor> want;
    // The exact commands in order. An lspci entry shows that the first two sources gave nothing; a
    // list without one shows that the collector stopped before it.
    std::vector<std::string> calls;
  };
  const std::string vm = Capture("monitor/lspci/vm-vmm-D.txt");
  // Records made from the graphics cards have no description and no version, which sets them apart
  // from those of the other two sources. With no database entry the names are built from the ids,
  // as in "Vendor 1af4" and "Device 1050".
  const Case cases[] = {
      {"one adapter in a list",
       "monitor/drm-intel",
       DisplayClassOutput(Capture("lshw/apple-macbookair5-2.xml")),
       {},
       {Display("3rd Gen Core processor Graphics Controller", "Intel Corporation", "VGA compatible controller", "09")},
       {kDisplayList}},
      {"older lister without the list element",
       "monitor/drm-intel",
       DisplayClassOutput(Capture("lshw/tyan-s2915-server-lshw-b0210.xml")),
       {},
       {Display("NV44 [GeForce 6200 TurboCache(TM)]", "NVIDIA Corporation", "VGA compatible controller", "a1")},
       {kDisplayList}},
      {"two adapters: the graphics cards",
       "monitor/drm-intel",
       kTwoAdapters,
       {},
       {Display("HD Graphics 620", "Intel Corporation", "", "")},
       {kDisplayList}},
      {"a virtio card with no ID database: the ids",
       "monitor/drm-virtio",
       std::nullopt,
       {},
       {Display("Device 1050", "Vendor 1af4", "", "")},
       {kDisplayList}},
      {"no lister, no cards: lspci from /usr/bin",
       "monitor/lspci-usr-bin",
       std::nullopt,
       {{"/usr/bin/lspci -vmm -D", vm}},
       {kVirtioGpu, kTvCard, kBoardGraphics},
       {kDisplayList, "/usr/bin/lspci -vmm -D"}},
      {"lister prints nothing; a platform card is no PCI card; lspci found by the system",
       "monitor/arm-soc",
       "",
       {{"lspci -vmm -D", vm}},
       {kVirtioGpu, kTvCard, kBoardGraphics},
       {kDisplayList, "lspci -vmm -D"}},
      {"lister prints garbage; lspci in /bin is left to the system",
       "monitor/lspci-bin",
       "lshw: not found\n",
       {{"lspci -vmm -D", vm}},
       {kVirtioGpu, kTvCard, kBoardGraphics},
       {kDisplayList, "lspci -vmm -D"}},
      {"lspci prints nothing",
       "monitor/arm-soc",
       std::nullopt,
       {{"lspci -vmm -D", ""}},
       {},
       {kDisplayList, "lspci -vmm -D"}},
      {"the real older-form capture has no display class",
       "monitor/arm-soc",
       std::nullopt,
       {{"lspci -vmm -D", Capture("monitor/lspci/lenovo-thinkpad-vnnmk-device-key.txt")}},
       {},
       {kDisplayList, "lspci -vmm -D"}},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    if (c.lshw) {
      machine.env->SetBash(kDisplayList, *c.lshw);
    }
    for (const auto& [line, out] : c.lspci) {
      // The part before the first blank is the program, so "/usr/bin/lspci -vmm -D" is filed under
      // /usr/bin/lspci. The arguments are fixed here, so each key has to end in these two.
      const std::size_t blank = line.find(' ');
      machine.env->SetCommand(line.substr(0, blank), {"-vmm", "-D"}, out);
    }
    auto [monitors, err] = Info(*machine.context);
    // An empty result is no error as long as lspci itself ran, as the last two cases show.
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(monitors, c.want) << c.name;
    EXPECT_EQ(machine.env->Calls(), c.calls) << c.name;
    const bool logged =
        machine.log->Text().find("Execution of command : lshw -c display -xml failed") != std::string::npos;
    EXPECT_EQ(logged, !c.lshw.has_value()) << c.name << ": " << machine.log->Text();
  }
}

// In a full inventory the adapters come from the run's one listing, and a
// listing that did not run or printed nothing readable takes the same paths
// as such a class run.
TEST(MonitorCollector, TheRunsListingStandsForTheClassRun) {
  struct Case {
    std::string name;
    std::optional<std::string> listing;  // absent: not installed
    std::vector<Monitor> want;
    bool logged;
  };
  const Case cases[] = {
      {"the display node of the full listing",
       Capture("lshw/apple-macbookair5-2.xml"),
       {Display("3rd Gen Core processor Graphics Controller", "Intel Corporation", "VGA compatible controller", "09")},
       false},
      {"two adapters: the graphics cards",
       kTwoAdapters,
       {Display("HD Graphics 620", "Intel Corporation", "", "")},
       false},
      {"no lister: logged, the graphics cards",
       std::nullopt,
       {Display("HD Graphics 620", "Intel Corporation", "", "")},
       true},
      {"garbage: the graphics cards, not logged",
       "lshw: not found\n",
       {Display("HD Graphics 620", "Intel Corporation", "", "")},
       false},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine("monitor/drm-intel");
    if (c.listing) {
      machine.env->SetCommand("lshw", {"-xml", "-quiet"}, *c.listing);
    }
    // The canned listing is set before this line because the run is started here. Hardware in turn
    // has to be set before Info, which then asks that listing and starts no lshw of its own.
    machine.context->Hardware = lshw::StartHardwareListing(machine.context);
    auto [monitors, err] = Info(*machine.context);
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(monitors, c.want) << c.name;
    // One call means that neither a class run nor lspci took place, even where the listing was of
    // no use.
    EXPECT_EQ(machine.env->Calls(), std::vector<std::string>{"lshw -xml -quiet"}) << c.name;
    // The log names the class command although only the full listing was tried, so both ways leave
    // the same entry.
    const bool logged =
        machine.log->Text().find("Execution of command : lshw -c display -xml failed") != std::string::npos;
    EXPECT_EQ(logged, c.logged) << c.name << ": " << machine.log->Text();
  }
}

TEST(MonitorCollector, FailingLspciIsTheError) {
  // This fixture has no PCI card and the fake no lshw, so lspci is the last source left and its
  // failure has nothing to fall back on.
  testsupport::FakeMachine machine("monitor/arm-soc");
  auto [monitors, err] = Info(*machine.context);
  EXPECT_TRUE(monitors.empty());
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("lspci -vmm -D"), std::string::npos) << err.Text();

  // With the command present but failing, its own error is passed on unchanged; the missing
  // command above is named in the error instead.
  machine.env->SetCommand("lspci", {"-vmm", "-D"}, "", MakeError("exit status 1"));
  EXPECT_EQ(getlspciMonitorInfo(*machine.context).err.Text(), "exit status 1");
}

TEST(MonitorCollector, AHangingSourceEndsAtTheTimeLimit) {
  using namespace std::chrono_literals;
  // The default limits are checked here because the tests run with shortened copies of them.
  EXPECT_EQ(core::TimeBoxes.DisplayList.limit, 15s);
  EXPECT_EQ(core::TimeBoxes.Monitor.limit, 15s);
  core::TimeBox box = core::TimeBoxes.Monitor;
  box.limit = 50ms;
  testsupport::FakeMachine machine("monitor/drm-intel");
  // The hold is on the folder of the card listing. lshw is not installed here and fails at once,
  // so the collector hangs in its second source and only the limit of the whole collector can end
  // it.
  auto files = std::make_shared<testsupport::GatedFileSystem>(machine.context->Files, "/sys/class/drm",
                                                              testsupport::GatedFileSystem::Gate::Hold);
  machine.context->Files = files;
  auto [monitors, err] = InfoWithin(*machine.context, core::TimeBoxes.DisplayList, box);
  EXPECT_TRUE(monitors.empty());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "Timeout occurred while gettig monitor information.Unable to collect informations in :50ms. seconds");
  // The worker that was given up is still waiting. It is let go and waited for, so that it neither
  // outlives the machine it reads from nor shows up in the count a later test looks at.
  files->Release();
  while (core::AbandonedWorkers() != 0) {
    std::this_thread::sleep_for(1ms);
  }
}

using Tags = std::map<std::string, std::string, std::less<>>;
using TaggedRecords = std::map<std::string, Tags>;

// The records with every tag read out, to compare whole.
TaggedRecords Tagged(const PciRecords& records) {
  TaggedRecords tagged;
  for (const auto& [slot, record] : records) {
    tagged.emplace(slot, record.Tags());
  }
  return tagged;
}

// Commands answer from a FakeEnv, except lshw, which hangs until released.
class HangingLister final : public env::Env, public env::FactoryEnv {
 public:
  explicit HangingLister(std::shared_ptr<testsupport::FakeEnv> base) : base_(std::move(base)) {}

  void Release() {
    {
      const std::lock_guard lock(gate_->mutex);
      gate_->released = true;
    }
    gate_->signal.notify_all();
  }

  // The copy shares base_ and gate_ with this object, so Release reaches a worker that waits in a
  // copy, and the answers are the same in both.
  std::unique_ptr<env::Env> GetEnv() override { return std::make_unique<HangingLister>(*this); }
  Result<std::string> ExecuteBash(const std::string& command) override {
    // Only this command waits; others go straight through. The lock ends with the block, so the
    // base is called without holding it.
    if (command == kDisplayList) {
      std::unique_lock lock(gate_->mutex);
      gate_->signal.wait(lock, [this] { return gate_->released; });
    }
    return base_->ExecuteBash(command);
  }
  Result<std::unique_ptr<Reader>> GetCommandReader(const std::string& program,
                                                   const std::vector<std::string>& args) override {
    return base_->GetCommandReader(program, args);
  }
  // The form with a limit does not pass the gate. The hang exists only in ExecuteBash, where
  // nothing but the collector's own time box can end the wait.
  Result<std::string> ExecuteBashWithin(const std::string& command, std::chrono::milliseconds limit) override {
    return base_->ExecuteBashWithin(command, limit);
  }
  Result<std::unique_ptr<Reader>> GetCommandReaderWithin(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         std::chrono::milliseconds limit) override {
    return base_->GetCommandReaderWithin(program, args, limit);
  }
  Result<std::unique_ptr<Reader>> GetDirectoryFileCount(const std::string& format,
                                                        const std::vector<std::vector<std::string>>& lists) override {
    return base_->GetDirectoryFileCount(format, lists);
  }
  Result<std::string> GetExeDir() override { return base_->GetExeDir(); }
  Result<std::unique_ptr<Reader>> GetFileReader(const std::string& path) override { return base_->GetFileReader(path); }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable signal;
    bool released = false;
  };
  std::shared_ptr<testsupport::FakeEnv> base_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// A hanging lshw costs its own limit only: the card listing and lspci
// still answer, and the lister's timeout is logged.
TEST(MonitorCollector, AHangingListerStillLeavesTheLaterSources) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    std::string fixture;
    std::vector<Monitor> want;
  };
  const Case cases[] = {
      {"card listing", "monitor/drm-intel", {Display("HD Graphics 620", "Intel Corporation", "", "")}},
      {"lspci", "monitor/arm-soc", {kVirtioGpu, kTvCard, kBoardGraphics}},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    // Set on the machine's own FakeEnv, which is wrapped in the next line, so the answer is still
    // found through the wrapper.
    machine.env->SetCommand("lspci", {"-vmm", "-D"}, Capture("monitor/lspci/vm-vmm-D.txt"));
    auto hanging = std::make_shared<HangingLister>(machine.env);
    machine.context->Env = hanging;
    core::TimeBox lister = core::TimeBoxes.DisplayList;
    // Only the lister's limit is shortened. The collector as a whole keeps its 15s, so the 50ms in
    // the log can only be lshw's.
    lister.limit = 50ms;
    auto [monitors, err] = InfoWithin(*machine.context, lister, core::TimeBoxes.Monitor);
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(monitors, c.want) << c.name;
    EXPECT_NE(machine.log->Text().find("Timeout occurred while gettig display information from lshw.Unable to "
                                       "collect informations in :50ms. seconds"),
              std::string::npos)
        << c.name << ": " << machine.log->Text();
    // Done within the loop because the machine ends with each case, and its worker has to be gone
    // by then.
    hanging->Release();
    while (core::AbandonedWorkers() != 0) {
      std::this_thread::sleep_for(1ms);
    }
  }
}

TEST(LspciReader, RecordsAndTags) {
  // Two newlines end a record and a single one stays inside it. The four after b close b and then
  // an empty record, and the last record needs no ending. Each call moves rest on, and nothing is
  // returned once the text is used up.
  std::string_view rest = "a\n\nb\n\n\n\nc\nd";
  std::vector<std::string_view> records;
  while (auto record = scanDoubleNewLine(rest)) {
    records.push_back(*record);
  }
  EXPECT_EQ(records, (std::vector<std::string_view>{"a", "b", "", "c\nd"}));

  // The second record for slot 02.0 replaces the first as a whole, so no Class is left beside the
  // new Device. Within a value further tabs and colons are kept, as in "Second\tone" and "Third:
  // the last".
  auto [parsed, err] = parseLSPCI(
      "Slot:\t0000:00:02.0\nClass:\tOld\nClass:\tVGA compatible controller\r\nno tag here\nRev: 02\n\n"
      "Slot:\t0000:00:02.0\nDevice:\tSecond\tone\n\n"
      "Slot:\t0000:00:03.0\nDevice:\tThird: the last\n");
  EXPECT_FALSE(err);
  const TaggedRecords want{
      {"0000:00:02.0", {{"Slot", "0000:00:02.0"}, {"Device", "Second\tone"}}},
      {"0000:00:03.0", {{"Slot", "0000:00:03.0"}, {"Device", "Third: the last"}}},
  };
  EXPECT_EQ(Tagged(parsed), want);
  // Within a record the last value of a repeated tag wins, and blanks and the carriage return
  // around it are trimmed. "Rev: 02" is no tag because a tab has to follow the colon.
  const PciRecord x = parseLSPCI("Slot:\tx\nClass:\tOld\nClass:\t VGA compatible controller\r\nRev: 02").value.at("x");
  EXPECT_EQ(x.Tags(), (Tags{{"Slot", "x"}, {"Class", "VGA compatible controller"}}));
  EXPECT_EQ(x.Find("Class"), "VGA compatible controller");
  EXPECT_EQ(x.Find("Rev"), std::nullopt);
  EXPECT_TRUE(parseLSPCI("").value.empty());

  // The older -m form has no Slot line: every record lands on the empty
  // slot and the last one stays.
  const std::string capture = Capture("monitor/lspci/lenovo-thinkpad-vnnmk-device-key.txt");
  auto [real, realErr] = parseLSPCI(capture);
  EXPECT_FALSE(realErr);
  const TaggedRecords nvme{{"",
                            {{"Device", "Device [0115]"},
                             {"Class", "Non-Volatile memory controller [0108]"},
                             {"Vendor", "Toshiba America Info Systems [1179]"},
                             {"SVendor", "Toshiba America Info Systems [1179]"},
                             {"SDevice", "Device [0001]"},
                             {"Rev", "01"},
                             {"ProgIf", "02"},
                             {"Driver", "nvme"},
                             {"Module", "nvme"},
                             {"NUMANode", "0"}}}};
  EXPECT_EQ(Tagged(real), nvme);
}

TEST(LspciRunner, NumericOutputAsksForIds) {
  testsupport::FakeMachine machine("monitor/lspci-usr-bin");
  machine.env->SetCommand("/usr/bin/lspci", {"-vmm", "-D", "-n"}, "Slot:\t0000:00:02.0\nClass:\t0300\n\n");
  // Numeric adds -n to the arguments, and the class comes back as an id, not a name. The fake has
  // an answer for the command with -n only, so leaving it out would fail the run.
  LSPCI lspci{.Numeric = true};
  EXPECT_FALSE(lspci.Run(*machine.context));
  EXPECT_EQ(Tagged(lspci.Devices), (TaggedRecords{{"0000:00:02.0", {{"Slot", "0000:00:02.0"}, {"Class", "0300"}}}}));
}

TEST(FindBin, FixedFoldersOnlyNeverTheWorkingDirectory) {
  testsupport::FakeMachine usrBin("monitor/lspci-usr-bin");
  EXPECT_EQ(FindBin(*usrBin.context, "lspci").value, "/usr/bin/lspci");

  // A planted lspci in the working directory, a folder named lspci in
  // /usr/sbin, and the real one only in /bin, outside the list: none is
  // found.
  testsupport::TempDir planted;
  testsupport::WriteFile(planted.File("lspci"), "#!/bin/sh\n");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(planted.Path());
  testsupport::FakeMachine onlyBin("monitor/lspci-bin");
  auto [path, err] = FindBin(*onlyBin.context, "lspci");
  // The working directory belongs to the whole process, so it is put back before the checks: a
  // failing ASSERT leaves the test at once and would skip a later line.
  std::filesystem::current_path(previous);
  EXPECT_EQ(path, "");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "Unable to find the 'lspci' binary");
}

TEST(GraphicsCards, ListingAndDatabase) {
  testsupport::FakeMachine intel("monitor/drm-intel");
  auto [cards, err] = ListGraphicsCards(*intel.context);
  EXPECT_FALSE(err);
  // The card's address leads to its vendor and device ids, and the database turns 8086 and 5916
  // into the two names.
  const std::vector<GraphicsCard> want{
      {"card0", "0000:00:02.0", PciDevice{"0000:00:02.0", "8086", "5916", "Intel Corporation", "HD Graphics 620"}}};
  EXPECT_EQ(cards, want);

  testsupport::FakeMachine arm("monitor/arm-soc");
  // A card that is not on the PCI bus is still listed, with an empty address and no device. The
  // collector cannot name it and goes on to lspci, as the cases with this fixture above show.
  EXPECT_EQ(ListGraphicsCards(*arm.context).value, (std::vector<GraphicsCard>{{"card0", "", std::nullopt}}));
  testsupport::FakeMachine none("monitor/lspci-bin");
  // Where there is no card listing the result is an error, not an empty list.
  EXPECT_TRUE(ListGraphicsCards(*none.context).err);
}

}  // namespace
}  // namespace plugin::dal::monitor
