/*
 * Builds the asset record of the machine by running one getter per section in a fixed sequence.
 * GetAssetData creates the record with some sections already present, has Init publish the system
 * information, then logs and runs the getters, folding each result in through a small helper that
 * decides what a failure does to the field. A failed getter does not stop the ones after it. The
 * system and BIOS results are used once more to tell a virtual machine from a physical one, and
 * the enclosure step comes last because its error is the one returned to the caller.
 */
#include "dal/AssetDal.h"

#include <algorithm>
#include <cctype>

#include "common/clar/TransactionId.h"
#include "common/cpufeatures/CpuFeatures.h"
#include "common/runtime/logger/Logger.h"
#include "dal/SystemInformation.h"
#include "dal/TimeBoxes.h"
#include "model/Codes.h"

namespace plugin::dal {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values other than EOF, so each byte is passed as unsigned
  // char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Only `text` is lowered, so `words` must be given in lower case or they cannot match.
bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  const std::string lower = Lower(text);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of being read past its end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A getter whose collector is not built yet: nothing, no error, still
// under its time box so that the step behaves as it will with a collector.
template <class T>
Result<T> Pending(const TimeBox& box, const std::shared_ptr<logger::Log>& log) {
  return RunTimeBoxed<T>(box, log, [] { return Result<T>{}; });
}

}  // namespace

// A detected hypervisor settles the answer; the strings are looked at only without one. Product
// and model are searched anywhere and in any case, so a product of "VMware7,1" is virtual, but
// "kvm" counts in the product alone. Serial prefixes are case-sensitive, which is why both are
// listed: "VMware-" does not begin with "VMW".
std::string IsEndpointPhysicalOrVirtual(bool hypervisorPresent, std::string_view product, std::string_view model,
                                        std::string_view serial) {
  if (hypervisorPresent) {
    return "Virtual";
  }
  if (ContainsAny(product, {"vmware", "virtual", "kvm"}) || ContainsAny(model, {"virtual", "vmware"}) ||
      StartsWith(serial, "VMware-") || StartsWith(serial, "VMW")) {
    return "Virtual";
  }
  return "Physical";
}

std::string GetHypervisorName() {
  return cpufeatures::DetectHypervisor().name;
}

// Logs the error under the name of the step and says whether there was one, so a caller can test
// and report in one go. The transaction ID comes from the current one, not from the context passed
// in.
bool assetDalImpl::errCheck(const model::AssetContext& /*ctx*/, const Error& err, std::string_view checkName) {
  if (!err) {
    return false;
  }
  Log->Error(clar::CurrentTransactionID(), kFetchErrorCode, "%s %v", checkName, err);
  return true;
}

void assetDalImpl::Init() {
  auto fs = Factory.GetFileSystem();
  // The step takes its own copy of `fs` and so does not refer to the local variables of this
  // function.
  auto [info, err] = RunTimeBoxed<SystemInformation>(TimeBoxes::Init, Log, [fs] {
    return Result<SystemInformation>{GatherSystemInformation(*fs), nullptr};
  });
  // After an error nothing is published. Init returns no status, so GetAssetData goes on to the
  // getters either way.
  if (!err) {
    PublishSystemInformation(std::move(info));
  }
}

// Only writes a debug line; it changes nothing in the collection.
void assetDalImpl::CollectEnabledRoles() {
  Log->Debug(clar::CurrentTransactionID(), "CollectEnabledRoles method is not implemented for linux");
}

Result<std::shared_ptr<asset::AssetCollection>> assetDalImpl::GetAssetData(const model::AssetContext& ctx) {
  const std::string& txn = ctx.TransactionID;
  // The text is passed as an argument and not as the format, so a percent sign in it would be
  // printed as it is.
  auto start = [&](std::string_view text) { Log->Debug(txn, "%s", text); };
  start("Started Collecting Asset Data");

  auto collection = std::make_shared<asset::AssetCollection>();
  asset::AssetCollection& c = *collection;
  // These sections exist from the start, so they are present but empty when their getter returns
  // nothing. System has to exist because it is dereferenced further down. Bios and BaseBoard are
  // not created here and stay absent unless their getters return a record.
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

  Init();

  // Replaces a record only when its step succeeded and returned one.
  auto ifOk = [&](auto& field, auto& result, std::string_view check) {
    // Both conditions matter: a result without an error may still hold no record, and assigning
    // that would remove the section created above.
    if (!errCheck(ctx, result.err, check) && result.value) {
      // Copied and not moved, because the test for a virtual machine below still reads the system
      // and BIOS results.
      field = result.value;
    }
  };
  // Stores a list whether or not its step failed.
  auto always = [&](auto& field, auto& result, std::string_view check) {
    errCheck(ctx, result.err, check);
    // Moving is fine here, as the lists handled this way are not read from their results again. A
    // failed step may still have returned part of its list, and that part is kept.
    field = std::move(result.value);
  };
  // Runs a step whose field stays absent (or as it was).
  auto discard = [&](auto result, std::string_view check) { errCheck(ctx, result.err, check); };

  start("Started Collecting System Info");
  auto system = GetSystemInfo();
  ifOk(c.System, system, "GetSystemInfo()");
  start("Started Collecting OS Info");
  // The one getter that is given the context.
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
  // The step runs and its error is logged, but its value goes no further; the list is left empty
  // on the next line. The same pattern is used for the other discarded lists below.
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
  // No clearing follows for power, Bluetooth and diagnostics: they keep the empty records created
  // at the start.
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
  // One display step stands for two lists, so both are emptied.
  c.Monitors.clear();
  c.GraphicCards.clear();
  start("Started Collecting USB Info");
  discard(GetUSBInfo(), "GetUSBInfo()");
  c.USBs.clear();
  start("Started Collecting DiscBurning Info");
  discard(GetDiscBurningInfo(), "GetDiscBurningInfo()");
  c.DiscBurning.clear();
  start("Started Collecting Logical Volume Info");
  auto volumes = GetLogicalVolumeInfo();
  // Handled apart from the other lists because a failure here is only an information line without
  // an error code. The value is stored in either case.
  c.LogicalVolume = std::move(volumes.value);
  if (volumes.err) {
    Log->Info(txn, "Unable to get Logical Volume Info");
  }

  c.ResourceType = "Server";
  CollectEnabledRoles();

  // Looks at what the getters returned and not at c.System, which exists even when no system
  // record was found. The pointers refer into `system` and `bios`, so those must not be moved from
  // before the call below.
  const asset::AssetSystem* returnedSystem = system.value ? &*system.value : nullptr;
  const asset::AssetBios* returnedBios = bios.value ? &*bios.value : nullptr;
  c.SubResourceType = IsEndpointPhysicalOrVirtual(
      cpufeatures::DetectHypervisor().present, returnedSystem ? returnedSystem->Product : "",
      returnedSystem ? returnedSystem->Model : "", returnedBios ? returnedBios->SerialNumber : "");
  errCheck(ctx, nullptr, "IsEndpointPhysicalOrVirtual");
  c.RolesFeatures.emplace();
  // Follows from the answer just stored: "Virtual" gives "Guest", and "Physical" stays "Physical".
  c.VirtualType = c.SubResourceType == "Virtual" ? "Guest" : "Physical";
  c.AntiViruses.clear();
  if (c.SubResourceType == "Virtual") {
    // c.System cannot be absent here: it was created at the start, and ifOk replaces it only with
    // a record that exists.
    c.System->HypervisorName = GetHypervisorName();
  }

  start("Started Collecting SystemEnclosure info contains chassistypes data");
  auto [chassis, chassisErr] = GetSystemEnclosure();
  // Must come after the system step, because ifOk replaces the whole System record and would wipe
  // chassis types set earlier. The value is stored even when the step failed.
  c.System->ChassisTypes = std::move(chassis);
  errCheck(ctx, chassisErr, "GetSystemEnclosure()");
  // The collection is returned together with the enclosure error, so a caller can get a filled
  // record and an error at once. Failures of the other steps appear only in the log.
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
  // Neither a value nor an error, so the discard helper in GetAssetData has nothing to log.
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

// Sections whose collectors come with later changes.
Result<std::optional<asset::AssetSystem>> assetDalImpl::GetSystemInfo() {
  // No record and no error: ifOk then leaves the empty System record in place, and the product and
  // model tests have no record to read.
  return {};
}
Result<std::optional<asset::AssetOs>> assetDalImpl::GetOSInfo(const model::AssetContext& /*ctx*/) {
  return {};
}
Result<std::optional<asset::AssetBios>> assetDalImpl::GetBiosInfo() {
  // An error from the time box would be logged by ifOk and leave the Bios section absent.
  return Pending<std::optional<asset::AssetBios>>(TimeBoxes::Bios, Log);
}
Result<std::optional<asset::AssetBaseBoard>> assetDalImpl::GetBaseBoardInfo() {
  auto result = Pending<std::optional<asset::AssetBaseBoard>>(TimeBoxes::BaseBoard, Log);
  // An error from the time box is dropped as well, so for this section GetAssetData decides by the
  // value alone and logs no failure.
  return {std::move(result.value), nullptr};  // its collector has no error
}
Result<std::vector<asset::PhysicalMemory>> assetDalImpl::GetMemoryInfo() {
  return Pending<std::vector<asset::PhysicalMemory>>(TimeBoxes::Memory, Log);
}
Result<std::vector<asset::AssetDrive>> assetDalImpl::GetDrivesInfo() {
  return Pending<std::vector<asset::AssetDrive>>(TimeBoxes::Drives, Log);
}
Result<std::vector<asset::PhysicalDrive>> assetDalImpl::GetPhysicalDrivesInfo() {
  return Pending<std::vector<asset::PhysicalDrive>>(TimeBoxes::PhysicalDrives, Log);
}
Result<std::vector<asset::AssetProcessor>> assetDalImpl::GetProcessorInfo() {
  return Pending<std::vector<asset::AssetProcessor>>(TimeBoxes::Processor, Log);
}
Result<std::vector<asset::AssetNetwork>> assetDalImpl::GetNetworkInfo() {
  return Pending<std::vector<asset::AssetNetwork>>(TimeBoxes::Network, Log);
}
Result<std::vector<asset::InstalledSoftware>> assetDalImpl::GetInstalledSoftwareInfo() {
  return Pending<std::vector<asset::InstalledSoftware>>(TimeBoxes::InstalledSoftware, Log);
}
Result<std::vector<asset::AssetLogicalVolume>> assetDalImpl::GetLogicalVolumeInfo() {
  return Pending<std::vector<asset::AssetLogicalVolume>>(TimeBoxes::LogicalVolume, Log);
}
Result<std::optional<asset::AssetRaidController>> assetDalImpl::GetRaidControllerInfo() {
  return Pending<std::optional<asset::AssetRaidController>>(TimeBoxes::RaidController, Log);
}
Result<std::vector<asset::Service>> assetDalImpl::GetServiceInfo() {
  return Pending<std::vector<asset::Service>>(TimeBoxes::Service, Log);
}
Result<std::vector<asset::Share>> assetDalImpl::GetShareInfo() {
  return Pending<std::vector<asset::Share>>(TimeBoxes::Share, Log);
}
Result<std::optional<std::vector<std::int32_t>>> assetDalImpl::GetSystemEnclosure() {
  // The optional keeps "no list" apart from "an empty list", and GetAssetData passes that
  // difference on to ChassisTypes. An error from this time box becomes the error of the whole
  // collection.
  return Pending<std::optional<std::vector<std::int32_t>>>(TimeBoxes::SystemEnclosure, Log);
}

// Each call builds a new object and gives it the logger that is current at that moment.
std::unique_ptr<model::AssetDal> AssetDalFactoryImpl::GetAssetDal(model::AssetDalDependencies& deps) {
  return std::make_unique<assetDalImpl>(deps, logger::Get());
}

}  // namespace plugin::dal
