/*
 * Runs the asset facade, assetDalImpl, against a fake machine with its collectors replaced by
 * plain functions. The tests follow data from the machine context through a collector into the
 * collection, then check what callers get when collectors hang or fail. Slow collectors wait on a
 * process-wide switch, so the tests that use them clear it first, set it when the calls are done,
 * and wait for the abandoned workers to finish. That order keeps one test's workers from running
 * into the next.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "dal/AssetDalImpl.h"
#include "dal/core/TimeBoxedCall.h"
#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"

namespace plugin::dal {
namespace {

using namespace std::chrono_literals;
using core::MachineContext;

// Factory handed to the facade. It supplies the real JSON helpers and the fake machine's context,
// and returns null for the configuration and service objects, which these tests get by without.
class Deps final : public model::AssetDalDependencies {
 public:
  explicit Deps(const std::string& fixture) : machine(fixture) {}
  std::unique_ptr<model::ConfigDal> GetConfigDal() override { return nullptr; }
  std::unique_ptr<model::ConfigService> GetConfigService() override { return nullptr; }
  std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() override { return json::GetDeserializerJSON(); }
  std::unique_ptr<json::SerializerJSON> GetSerializerJSON() override { return json::GetSerializerJSON(); }
  std::shared_ptr<clar::ServiceInit> GetServiceInit() override { return nullptr; }
  // Handing out a shared pointer lets a holder keep the context alive after this object is gone.
  std::shared_ptr<const MachineContext> GetMachineContext() override { return machine.context; }

  testsupport::FakeMachine machine;
};

// A BIOS collector that shows what the run's context carries.
Result<std::optional<asset::AssetBios>> BiosFromContext(const MachineContext& machine) {
  asset::AssetBios bios;
  bios.Product = machine.System->HostName;
  bios.Manufacturer = machine.System->BiosVendor;
  return {bios, nullptr};
}

TEST(AssetDal, EnvelopeAndTheContextReachingTheCollectors) {
  Deps deps("sysinfo/dell-r6515");
  // The probe must be in place before the run. It makes the result independent of the host the
  // tests run on and leads to the "Virtual" and "Guest" values expected below.
  deps.machine.context->DetectHypervisor = &testsupport::KvmHypervisor;
  CollectorTable collectors;
  collectors.bios.collect = &BiosFromContext;
  // A step with a null collector is left out and raises no error: the base board stays unset,
  // while System and Os still appear as empty sections.
  collectors.baseBoard.collect = nullptr;
  collectors.systemEnclosure.collect = nullptr;
  collectors.systemInfo.collect = nullptr;
  collectors.osInfo.collect = nullptr;
  assetDalImpl dal(deps, deps.machine.context->Log, collectors);
  auto [collection, err] = dal.GetAssetData(model::AssetContext{{"txn-1"}});
  ASSERT_TRUE(collection);
  EXPECT_FALSE(err);
  asset::AssetCollection want;
  // The creation time differs from run to run, so it is copied to let the rest be compared whole;
  // its own checks follow at the end of the test.
  want.CreateTimeUTC = collection->CreateTimeUTC;
  want.CreatedBy = "/agent/plugin/asset";
  want.Type = "assetCollection";
  want.Name = "asset";
  want.ResourceType = "Server";
  // An engaged but empty section differs from an unset one when collections are compared, so each
  // section the envelope always carries here must be created explicitly.
  want.RolesFeatures.emplace();
  want.SubResourceType = "Virtual";
  want.VirtualType = "Guest";
  want.System.emplace();
  want.System->HypervisorName = "KVM";
  want.Os.emplace();
  want.RaidController.emplace();
  want.Power.emplace();
  want.Bluetooth.emplace();
  want.Diagnostic.emplace();
  // Gathered by Init, read by a later step through the context.
  want.Bios.emplace();
  // BiosFromContext puts the host name into Product, so "rack01" here proves that the gathered
  // record reached the collector.
  want.Bios->Product = "rack01";
  want.Bios->Manufacturer = "Dell Inc.";
  EXPECT_EQ(*collection, want);
  EXPECT_FALSE(collection->CreateTimeUTC.IsZero());
  EXPECT_EQ(collection->CreateTimeUTC.OffsetSeconds(), 0);
}

// System and OS collectors that show what the run's context carries.
Result<asset::AssetSystem> SystemFromContext(const MachineContext& machine) {
  asset::AssetSystem system;
  system.SystemName = machine.System->HostName;
  system.Model = "Virtual Machine";
  return {system, nullptr};
}
Result<asset::AssetOs> OsFromContext(const MachineContext& machine) {
  asset::AssetOs os;
  os.Product = machine.System->OsName;
  return {os, nullptr};
}

TEST(AssetDal, SystemAndOsSectionsAreCalledWithTheRunsContext) {
  Deps deps("sysinfo/dell-r6515");
  deps.machine.context->DetectHypervisor = &testsupport::KvmHypervisor;
  CollectorTable collectors;
  collectors.systemInfo.collect = &SystemFromContext;
  collectors.osInfo.collect = &OsFromContext;
  collectors.bios.collect = nullptr;
  collectors.baseBoard.collect = nullptr;
  collectors.systemEnclosure.collect = nullptr;
  assetDalImpl dal(deps, deps.machine.context->Log, collectors);
  auto [collection, err] = dal.GetAssetData(model::AssetContext{{"txn-3"}});
  // Stops the test before the sections are dereferenced below if one of them is missing.
  ASSERT_TRUE(collection && collection->System && collection->Os);
  asset::AssetSystem wantSystem;
  wantSystem.SystemName = "rack01";
  wantSystem.Model = "Virtual Machine";
  // SystemFromContext does not set this field; the run adds it from the hypervisor probe after the
  // collector has returned.
  wantSystem.HypervisorName = "KVM";
  EXPECT_EQ(*collection->System, wantSystem);
  EXPECT_EQ(collection->Os->Product, "Debian GNU/Linux 12 (bookworm)");
}

// Waits until told to go; plain functions share the switch.
constinit std::atomic<bool> released{false};

// A collector that hangs until `released` is set, then returns an empty value without an error. As
// a template it fits the result type of whichever step it is assigned to.
struct Slow {
  template <class T>
  static Result<T> Collect(const MachineContext& /*machine*/) {
    while (!released.load()) {
      std::this_thread::sleep_for(2ms);
    }
    return {T{}, nullptr};
  }
};

// A collector that fails at once, with an empty value and the same error text for every step, so
// that the tests can look for that text in the result and in the log.
struct Failing {
  template <class T>
  static Result<T> Collect(const MachineContext& /*machine*/) {
    return {T{}, MakeError("probe failed")};
  }
};

// Fills the steps listed here with one kind of collector, Slow or Failing. The type given to
// Collect must match the step's result type, or the assignment does not compile. A new step has to
// be added here too, or it keeps its default collector in these tests.
template <class Kind>
CollectorTable AllCollectors() {
  CollectorTable c;
  // Kind is a template parameter, so the word `template` is needed for the compiler to read the
  // following "<" as the start of template arguments.
  c.systemInfo.collect = &Kind::template Collect<asset::AssetSystem>;
  c.osInfo.collect = &Kind::template Collect<asset::AssetOs>;
  c.bios.collect = &Kind::template Collect<std::optional<asset::AssetBios>>;
  c.baseBoard.collect = &Kind::template Collect<std::optional<asset::AssetBaseBoard>>;
  c.memory.collect = &Kind::template Collect<std::vector<asset::PhysicalMemory>>;
  c.drives.collect = &Kind::template Collect<std::vector<asset::AssetDrive>>;
  c.physicalDrives.collect = &Kind::template Collect<std::vector<asset::PhysicalDrive>>;
  c.network.collect = &Kind::template Collect<std::vector<asset::AssetNetwork>>;
  c.processor.collect = &Kind::template Collect<std::vector<asset::AssetProcessor>>;
  c.installedSoftware.collect = &Kind::template Collect<std::vector<asset::InstalledSoftware>>;
  c.raidController.collect = &Kind::template Collect<std::optional<asset::AssetRaidController>>;
  c.logicalVolume.collect = &Kind::template Collect<std::vector<asset::AssetLogicalVolume>>;
  c.share.collect = &Kind::template Collect<std::vector<asset::Share>>;
  c.service.collect = &Kind::template Collect<std::vector<asset::Service>>;
  c.systemEnclosure.collect = &Kind::template Collect<std::optional<std::vector<std::int32_t>>>;
  return c;
}

// `table` with every full-run step's limit cut to 20 ms.
CollectorTable WithShortBoxes(CollectorTable table) {
  // The fold writes the limit into the box of each step passed in. The box is dereferenced without
  // a check, so a step named in this call must have one.
  auto shorten = [](auto&... steps) { ((steps.box->limit = 20ms), ...); };
  shorten(table.systemInfo, table.osInfo, table.bios, table.baseBoard, table.drives, table.physicalDrives,
          table.network, table.memory, table.processor, table.installedSoftware, table.raidController,
          table.logicalVolume, table.share, table.service, table.systemEnclosure);
  return table;
}

TEST(AssetDal, EveryTimeBoxedGetterReturnsItsTimeoutError) {
  Deps deps("sysinfo/dell-r6515");
  // The switch belongs to the whole process. If an earlier test left it set, Slow would return at
  // once and no getter would time out.
  released = false;
  assetDalImpl dal(deps, deps.machine.context->Log, WithShortBoxes(AllCollectors<Slow>()));
  struct Case {
    std::string getter;
    Error err;
    std::string want;
  };
  // Braced initializers run from left to right, so the getters are called one after another and
  // each waits out its own 20 ms. The limit appears in the texts because it is filled in from the
  // box; the software step has a fixed text without it.
  const Case cases[] = {
      {"system", dal.GetSystemInfo().err,
       "Timeout occurred while gettig System Info.Unable to collect informations in :20ms. seconds"},
      {"os", dal.GetOSInfo({}).err,
       "Timeout occurred while gettig OS Info.Unable to collect informations in :20ms. seconds"},
      {"bios", dal.GetBiosInfo().err,
       "Timeout occurred while gettig Bios Info.Unable to collect informations in :20ms. seconds"},
      {"baseboard", dal.GetBaseBoardInfo().err,
       "Timeout occurred while gettig BaseBoard Info.Unable to collect informations in :20ms. seconds"},
      {"memory", dal.GetMemoryInfo().err,
       "Timeout occurred while gettig memory Info.Unable to collect informations in :20ms. seconds"},
      {"drives", dal.GetDrivesInfo().err,
       "Timeout occurred while getting disk information.Unable to collect informations in :20ms. seconds"},
      {"physical drives", dal.GetPhysicalDrivesInfo().err,
       "Timeout occurred while gettig disk information.Unable to collect informations in :20ms. seconds"},
      {"network", dal.GetNetworkInfo().err,
       "Timeout occurred while gettig network Info.Unable to collect informations in :20ms. seconds"},
      {"processor", dal.GetProcessorInfo().err,
       "Timeout occurred while gettig processors Info.Unable to collect informations in :20ms. seconds"},
      {"software", dal.GetInstalledSoftwareInfo().err, "Installed Software query timeout"},
      {"raid", dal.GetRaidControllerInfo().err,
       "RaidController asset information timeout.Unable to collect informations in :20ms. seconds"},
      {"logical volume", dal.GetLogicalVolumeInfo().err,
       "logicalVolume asset information timeout.Unable to collect informations in :20ms. seconds"},
      {"share", dal.GetShareInfo().err,
       "Timeout occurred while gettig Shares Info.Unable to collect informations in :20ms. seconds"},
      {"service", dal.GetServiceInfo().err,
       "Timeout occurred while gettig service information.Unable to collect informations in :20ms. seconds"},
      {"enclosure", dal.GetSystemEnclosure().err,
       "Timeout occurred while getting Chassis type information.Unable to collect Chassis Type informations in "
       ":20ms. seconds"},
  };
  // The getters have returned, but their workers are still looping and end only after this store.
  released = true;
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.Text(), c.want) << c.getter;
  }
  // Leaving earlier would let these workers run into later tests: one that clears the switch again
  // would hold them, and the check for exactly one abandoned worker would miscount.
  while (core::AbandonedWorkers() != 0) {
    std::this_thread::sleep_for(2ms);
  }
}

TEST(AssetDal, EveryCollectorFailingStillGivesTheEnvelope) {
  // The fixture directory does not exist, so the machine offers no data of its own either.
  Deps deps("sysinfo/does-not-exist");
  assetDalImpl dal(deps, deps.machine.context->Log, AllCollectors<Failing>());
  auto [collection, err] = dal.GetAssetData(model::AssetContext{{"txn-2"}});
  ASSERT_TRUE(collection);
  // Of the failures in this run, the enclosure's is the one returned to the caller; the checks
  // below find it and the others in the log.
  EXPECT_EQ(err.Text(), "probe failed") << "the enclosure's error comes with the collection";
  EXPECT_TRUE(collection->System && collection->Os && collection->RaidController && collection->Power &&
              collection->Bluetooth && collection->Diagnostic);
  // A failed optional section such as Bios stays unset, in contrast to the sections checked above,
  // which are present even when empty.
  EXPECT_FALSE(collection->Bios);
  EXPECT_EQ(collection->SubResourceType, "Physical");
  const std::string log = deps.machine.log->Text();
  for (const char* check : {"GetSystemInfo()", "GetOSInfo()", "GetBiosInfo()", "GetBaseBoardInfo()", "GetMemoryInfo()",
                            "GetServiceInfo()", "GetRaidControllerInfo()", "GetSystemEnclosure()"}) {
    // The text is matched from the level to the line end, so a record with another level or with
    // extra words after the error does not count.
    EXPECT_NE(log.find(std::string(" ERROR  Unable to fetch Data ") + check + " probe failed\n"), std::string::npos)
        << check << " in " << log;
  }
  // Logical volumes are treated differently: their failure is logged as information, without the
  // error's text.
  EXPECT_NE(log.find(" INFO   Unable to get Logical Volume Info\n"), std::string::npos) << log;
}

// What a worker saw after its facade was gone.
constinit std::atomic<bool> lateRead{false};

// Holds its worker until the test has destroyed the facade and the factory, then uses the
// context's files, log and system record. These stay valid only if the worker holds its own share
// of the context, because `machine` is merely a reference.
Result<std::optional<asset::AssetBios>> OutlivesItsCaller(const MachineContext& machine) {
  while (!released.load()) {
    std::this_thread::sleep_for(2ms);
  }
  auto [hostname, err] = machine.Files->ReadFile("/proc/sys/kernel/hostname");
  machine.Log->Info("txn", "late worker read %s", hostname);
  // The file ends with a newline while the gathered host name does not, hence the two spellings.
  lateRead = !err && hostname == "rack01\n" && machine.System->HostName == "rack01";
  return {asset::AssetBios{}, nullptr};
}

// Run under AddressSanitizer, this shows that an abandoned worker touches
// nothing the facade, its factory or the caller owned.
TEST(AssetDal, AbandonedWorkerTouchesNothingOfItsCaller) {
  released = false;
  lateRead = false;
  {
    // Both objects live on the heap and end with this block, while the worker is still waiting.
    // `dal` is declared after `deps`, so it is destroyed first and never outlives the factory it
    // was built from.
    auto deps = std::make_unique<Deps>("sysinfo/dell-r6515");
    CollectorTable collectors;
    collectors.bios.collect = &OutlivesItsCaller;
    auto dal = std::make_unique<assetDalImpl>(*deps, deps->machine.context->Log, WithShortBoxes(collectors));
    // This test calls a getter directly instead of GetAssetData, so it runs Init itself; Init
    // gathers the system record whose host name the worker compares later.
    dal->Init();
    auto [bios, err] = dal->GetBiosInfo();
    EXPECT_FALSE(bios);
    EXPECT_TRUE(err);
    // The count covers the whole process, so exactly 1 also relies on earlier tests having waited
    // for their workers.
    EXPECT_EQ(core::AbandonedWorkers(), 1);
  }
  // Set only after the block has ended, so the worker's reads happen once its owners are gone.
  // Setting it inside the block would prove nothing.
  released = true;
  // lateRead is written by the worker, so it is read only after the count shows that the worker
  // has finished.
  while (core::AbandonedWorkers() != 0) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(lateRead) << "the worker read through its own context";
}

}  // namespace
}  // namespace plugin::dal
