/*
 * Builds one full inventory by running a fixed sequence of collection steps against a shared,
 * read-only machine context. GetAssetData attaches the hardware listing to machine_, has Init
 * attach the system information, and only then calls the getters, because Run passes on whatever
 * machine_ points to at that moment. A step answers with a value and an error, and GetAssetData
 * decides section by section whether a failure keeps the default or stores what came back.
 * Classification as virtual or physical comes near the end, since it reads those results.
 */
#include "dal/AssetDalImpl.h"

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/runtime/logger/Logger.h"
#include "dal/classification/Classification.h"
#include "dal/core/TimeBoxedCall.h"
#include "model/CreatedBy.h"

namespace plugin::dal {

// Factory must stay declared before machine_ in the class: members are initialised in declaration
// order, and machine_ is read through it. The table is copied, but deps is held by reference and
// must outlive this object.
assetDalImpl::assetDalImpl(model::AssetDalDependencies& deps, std::shared_ptr<logger::Log> log,
                           const CollectorTable& collectors)
    : Factory(deps), Log(std::move(log)), collectors_(collectors), machine_(Factory.GetMachineContext()) {}

// Logs under the current transaction, not the one in ctx. The caller still has to decide what
// happens to the value that came with the error.
bool assetDalImpl::errCheck(const model::AssetContext& /*ctx*/, const Error& err, std::string_view checkName) {
  if (!err) {
    return false;
  }
  Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode, "%s %v", checkName, err);
  return true;
}

// Derives a new context instead of changing the old one, so a holder of the earlier pointer keeps
// seeing the earlier state. With no init collector, Run gives an empty record and no error, and
// that record is attached.
void assetDalImpl::Init() {
  auto [info, err] = Run(collectors_.init);
  // A late result is never half visible: the record stays empty unless the
  // gathering completed in time.
  if (!err) {
    machine_ = machine_->WithSystemInformation(std::move(info));
  }
}

void assetDalImpl::CollectEnabledRoles() {
  Log->Debug(clar::CurrentTransactionID(), "CollectEnabledRoles method is not implemented for linux");
}

Result<std::shared_ptr<asset::AssetCollection>> assetDalImpl::GetAssetData(const model::AssetContext& ctx) {
  const std::string& txn = ctx.TransactionID;
  auto start = [&](std::string_view text) { Log->Debug(txn, "%s", text); };
  start("Started Collecting Asset Data");

  auto collection = std::make_shared<asset::AssetCollection>();
  asset::AssetCollection& c = *collection;
  // These records exist from the start, so a failed step leaves them present but empty, while Bios
  // and BaseBoard stay absent. System has to be engaged in any case: the hypervisor name and
  // chassis types are written through it further down.
  c.System.emplace();
  c.Os.emplace();
  c.RaidController.emplace();
  c.Power.emplace();
  c.Bluetooth.emplace();
  c.Diagnostic.emplace();
  c.CreatedBy = std::string(model::kCreatedBy);
  c.CreateTimeUTC = Time::NowUTC();
  c.Type = "assetCollection";
  c.Name = "asset";

  // The lister probes the whole machine whatever it is asked to print, so
  // one run, started now, serves every step that reads it.
  if (collectors_.hardwareListing != nullptr) {
    machine_ = machine_->WithHardwareListing(collectors_.hardwareListing(machine_));
  }
  // Comes after the listing is attached, so the init collector already gets a context with it, and
  // before the first getter, which would otherwise run without the system information.
  Init();

  // Replaces a record only when its step succeeded and returned one.
  auto ifOk = [&](auto& field, auto& result, std::string_view check) {
    // Both tests are needed: once their collector has run, GetSystemInfo and GetOSInfo return a
    // present value even with an error. The value is copied, not moved, because system and bios
    // are read again for the classification.
    if (!errCheck(ctx, result.err, check) && result.value) {
      field = result.value;
    }
  };
  // Stores a list whether or not its step failed.
  auto always = [&](auto& field, auto& result, std::string_view check) {
    // A partial list survives: a step that returns two drives and an error is logged and still
    // stores two drives.
    errCheck(ctx, result.err, check);
    field = std::move(result.value);
  };
  // Runs a step whose field stays absent (or as it was).
  auto discard = [&](auto result, std::string_view check) { errCheck(ctx, result.err, check); };

  start("Started Collecting System Info");
  auto system = GetSystemInfo();
  ifOk(c.System, system, "GetSystemInfo()");
  start("Started Collecting OS Info");
  auto os = GetOSInfo(ctx);
  ifOk(c.Os, os, "GetOSInfo()");
  start("Started Collecting BIOS Info");
  auto bios = GetBiosInfo();
  ifOk(c.Bios, bios, "GetBiosInfo()");
  start("Started Collecting Base Board Info");
  auto board = GetBaseBoardInfo();
  ifOk(c.BaseBoard, board, "GetBaseBoardInfo()");
  start("Started Collecting Memory Info");
  auto memory = GetMemoryInfo();
  always(c.Memory, memory, "GetMemoryInfo()");
  start("Started Collecting Drives Info");
  auto drives = GetDrivesInfo();
  always(c.Drives, drives, "GetDrivesInfo()");
  start("Started Collecting Physical drives Info");
  auto physical = GetPhysicalDrivesInfo();
  always(c.PhysicalDrives, physical, "GetPhysicalDrivesInfo()");
  start("Started Collecting Network Info");
  auto networks = GetNetworkInfo();
  always(c.Networks, networks, "GetNetworkInfo()");
  start("Started Collecting Processor Info");
  auto processors = GetProcessorInfo();
  always(c.Processors, processors, "GetProcessorInfo()");
  start("Started Collecting Installed Software Info");
  auto software = GetInstalledSoftwareInfo();
  always(c.InstalledSoftwares, software, "GetInstalledSoftwareInfo()");
  start("Started Collecting Software License Info");
  // The value is dropped and the list cleared, here and in the similar sections below. A getter
  // that starts to return data needs ifOk or always in place of both lines before its data can
  // reach the collection.
  discard(GetSoftwareLicenseInfo(), "GetSoftwareLicenseInfo()");
  c.SoftwareLicenses.clear();
  start("Started Collecting Service Info");
  auto services = GetServiceInfo();
  always(c.Services, services, "GetServiceInfo()");
  start("Started Collecting GetNetworkLocationInfo Info");
  discard(GetNetworkLocationInfo(), "GetNetworkLocationInfo()");
  c.Locations.clear();
  start("Started Collecting Share Info");
  auto shares = GetShareInfo();
  always(c.Shares, shares, "GetShareInfo()");
  start("Started Collecting Raid Controller Info");
  auto raid = GetRaidControllerInfo();
  ifOk(c.RaidController, raid, "GetRaidControllerInfo()");
  start("Started Collecting Power Info");
  discard(GetPowerInfo(), "GetPowerInfo()");
  start("Started Collecting Bluetooth Info");
  discard(GetBluetoothInfo(), "GetBluetoothInfo()");
  start("Started Collecting Diagnostic Info");
  discard(GetDiagnosticInfo(), "GetDiagnosticInfo()");
  start("Started Collecting Firewall Info");
  discard(GetFirewallInfo(), "GetFirewallInfo()");
  c.Firewall.clear();
  start("Started Collecting Thunderbolt Info");
  discard(GetThunderboltInfo(), "GetThunderboltInfo()");
  c.Thunderbolts.clear();
  start("Started Collecting Card Reader Info");
  discard(GetCardReaderInfo(), "GetCardReaderInfo()");
  c.CardReaders.clear();
  start("Started Collecting Ethernet Info");
  discard(GetEthernetInfo(), "GetEthernetInfo()");
  c.Ethernet.clear();
  start("Started Collecting Display Info");
  discard(GetDisplayInfo(), "GetDisplayInfo()");
  c.Monitors.clear();
  c.GraphicCards.clear();
  start("Started Collecting USB Info");
  discard(GetUSBInfo(), "GetUSBInfo()");
  c.USBs.clear();
  start("Started Collecting DiscBurning Info");
  discard(GetDiscBurningInfo(), "GetDiscBurningInfo()");
  c.DiscBurning.clear();
  start("Started Collecting Logical Volume Info");
  // Unlike the other lists, a failure here gives one info line without the error text; the list is
  // stored either way.
  auto volumes = GetLogicalVolumeInfo();
  c.LogicalVolume = std::move(volumes.value);
  if (volumes.err) {
    Log->Info(txn, "Unable to get Logical Volume Info");
  }

  c.ResourceType = "Server";
  CollectEnabledRoles();

  // Reads the steps' own results, because System in the collection is present even if its step
  // gave nothing. An absent value becomes empty strings; one that came with an error still counts
  // here, though ifOk kept it out of the collection.
  const asset::AssetSystem* returnedSystem = system.value ? &*system.value : nullptr;
  const asset::AssetBios* returnedBios = bios.value ? &*bios.value : nullptr;
  c.SubResourceType = classification::IsEndpointPhysicalOrVirtual(
      machine_->Hypervisor().present, returnedSystem ? returnedSystem->Product : "",
      returnedSystem ? returnedSystem->Model : "", returnedBios ? returnedBios->SerialNumber : "");
  errCheck(ctx, nullptr, "IsEndpointPhysicalOrVirtual");
  c.RolesFeatures.emplace();
  // Anything but "Virtual" maps to "Physical", an empty answer included.
  c.VirtualType = c.SubResourceType == "Virtual" ? "Guest" : "Physical";
  c.AntiViruses.clear();
  if (c.SubResourceType == "Virtual") {
    // Has to follow the ifOk call for System, which replaces the whole record and would wipe the
    // name.
    c.System->HypervisorName = classification::GetHypervisorName(*machine_);
  }

  start("Started Collecting SystemEnclosure info contains chassistypes data");
  auto [chassis, chassisErr] = GetSystemEnclosure();
  c.System->ChassisTypes = std::move(chassis);
  errCheck(ctx, chassisErr, "GetSystemEnclosure()");
  // Only this last step's error reaches the caller, next to a collection that is set regardless;
  // failures of earlier steps show up just in the log.
  return {collection, chassisErr};
}

// Sections this system has no collector for.
Result<std::vector<asset::AssetAntiVirus>> assetDalImpl::GetAntiVirus() {
  return {};
}
Result<std::optional<asset::AssetBluetooth>> assetDalImpl::GetBluetoothInfo() {
  return {};
}
Result<std::vector<asset::AssetCardReader>> assetDalImpl::GetCardReaderInfo() {
  return {};
}
Result<std::optional<asset::AssetDiagnostic>> assetDalImpl::GetDiagnosticInfo() {
  return {};
}
Result<std::vector<asset::DiscBurning>> assetDalImpl::GetDiscBurningInfo() {
  return {};
}
Result<model::AssetDal::Display> assetDalImpl::GetDisplayInfo() {
  return {};
}
Result<std::vector<asset::AssetEthernet>> assetDalImpl::GetEthernetInfo() {
  return {};
}
Result<std::vector<asset::AssetFirewall>> assetDalImpl::GetFirewallInfo() {
  return {};
}
Result<std::vector<asset::AssetLocation>> assetDalImpl::GetNetworkLocationInfo() {
  return {};
}
Result<std::optional<asset::AssetPower>> assetDalImpl::GetPowerInfo() {
  return {};
}
Result<std::vector<asset::SoftwareLicenses>> assetDalImpl::GetSoftwareLicenseInfo() {
  return {};
}
Result<std::vector<asset::AssetThunderbolt>> assetDalImpl::GetThunderboltInfo() {
  return {};
}
Result<std::vector<asset::USBBus>> assetDalImpl::GetUSBInfo() {
  return {};
}

// Sections the system information gives, with later changes. They are
// time-boxed too: a command they run may hang.
Result<std::optional<asset::AssetSystem>> assetDalImpl::GetSystemInfo() {
  // For a step without a collector, Run returns a default record and no error, which the return
  // below would wrap as a present value. This check keeps the value absent, so ifOk leaves the
  // field alone.
  if (collectors_.systemInfo.collect == nullptr) {
    return {};
  }
  auto [system, err] = Run(collectors_.systemInfo);
  return {std::move(system), err};
}
Result<std::optional<asset::AssetOs>> assetDalImpl::GetOSInfo(const model::AssetContext& /*ctx*/) {
  if (collectors_.osInfo.collect == nullptr) {
    return {};
  }
  auto [os, err] = Run(collectors_.osInfo);
  return {std::move(os), err};
}

// The time-boxed sections.
Result<std::optional<asset::AssetBios>> assetDalImpl::GetBiosInfo() {
  // This step's type is already optional, so a missing collector gives an absent value without a
  // guard like the one in GetSystemInfo.
  return Run(collectors_.bios);
}
Result<std::optional<asset::AssetBaseBoard>> assetDalImpl::GetBaseBoardInfo() {
  return Run(collectors_.baseBoard);
}
Result<std::vector<asset::PhysicalMemory>> assetDalImpl::GetMemoryInfo() {
  return Run(collectors_.memory);
}
Result<std::vector<asset::AssetDrive>> assetDalImpl::GetDrivesInfo() {
  return Run(collectors_.drives);
}
Result<std::vector<asset::PhysicalDrive>> assetDalImpl::GetPhysicalDrivesInfo() {
  return Run(collectors_.physicalDrives);
}
Result<std::vector<asset::AssetProcessor>> assetDalImpl::GetProcessorInfo() {
  return Run(collectors_.processor);
}
Result<std::vector<asset::AssetNetwork>> assetDalImpl::GetNetworkInfo() {
  return Run(collectors_.network);
}
Result<std::vector<asset::InstalledSoftware>> assetDalImpl::GetInstalledSoftwareInfo() {
  return Run(collectors_.installedSoftware);
}
Result<std::vector<asset::AssetLogicalVolume>> assetDalImpl::GetLogicalVolumeInfo() {
  return Run(collectors_.logicalVolume);
}
Result<std::optional<asset::AssetRaidController>> assetDalImpl::GetRaidControllerInfo() {
  return Run(collectors_.raidController);
}
Result<std::vector<asset::Service>> assetDalImpl::GetServiceInfo() {
  return Run(collectors_.service);
}
Result<std::vector<asset::Share>> assetDalImpl::GetShareInfo() {
  return Run(collectors_.share);
}
Result<std::optional<std::vector<std::int32_t>>> assetDalImpl::GetSystemEnclosure() {
  return Run(collectors_.systemEnclosure);
}

// The answer depends on when it is asked for: before GetAssetData it is the context from the
// dependencies, afterwards the one with the listing and, if Init succeeded, the system
// information.
std::shared_ptr<const core::MachineContext> assetDalImpl::RunMachineContext() const {
  return machine_;
}

// Passes no table, so the object runs with kCollectors. The caller must keep deps alive as long as
// the returned object.
std::unique_ptr<model::AssetDal> AssetDalFactoryImpl::GetAssetDal(model::AssetDalDependencies& deps) {
  return std::make_unique<assetDalImpl>(deps, logger::Get());
}

}  // namespace plugin::dal
