#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime/logger/Log.h"
#include "dal/Collectors.h"
#include "dal/core/MachineContext.h"
#include "model/AssetDal.h"

namespace plugin::dal {

namespace asset = resourceModel::asset;

// The collector facade: runs the fixed sequence of collection steps that
// makes one full inventory. Each getter runs its step of `collectors` (its
// collector under its time box) with the run's machine context; sections
// whose collectors are not built yet come back empty without an error.
class assetDalImpl final : public model::AssetDal {
 public:
  assetDalImpl(model::AssetDalDependencies& deps, std::shared_ptr<logger::Log> log,
               const CollectorTable& collectors = kCollectors);

  [[nodiscard]] Result<std::vector<asset::AssetAntiVirus>> GetAntiVirus() override;
  [[nodiscard]] Result<std::shared_ptr<asset::AssetCollection>> GetAssetData(const model::AssetContext& ctx) override;
  [[nodiscard]] Result<std::optional<asset::AssetBaseBoard>> GetBaseBoardInfo() override;
  [[nodiscard]] Result<std::optional<asset::AssetBios>> GetBiosInfo() override;
  [[nodiscard]] Result<std::optional<asset::AssetBluetooth>> GetBluetoothInfo() override;
  [[nodiscard]] Result<std::vector<asset::AssetCardReader>> GetCardReaderInfo() override;
  [[nodiscard]] Result<std::optional<asset::AssetDiagnostic>> GetDiagnosticInfo() override;
  [[nodiscard]] Result<std::vector<asset::DiscBurning>> GetDiscBurningInfo() override;
  [[nodiscard]] Result<Display> GetDisplayInfo() override;
  [[nodiscard]] Result<std::vector<asset::AssetDrive>> GetDrivesInfo() override;
  [[nodiscard]] Result<std::vector<asset::AssetEthernet>> GetEthernetInfo() override;
  [[nodiscard]] Result<std::vector<asset::AssetFirewall>> GetFirewallInfo() override;
  [[nodiscard]] Result<std::vector<asset::InstalledSoftware>> GetInstalledSoftwareInfo() override;
  [[nodiscard]] Result<std::vector<asset::AssetLogicalVolume>> GetLogicalVolumeInfo() override;
  [[nodiscard]] Result<std::vector<asset::PhysicalMemory>> GetMemoryInfo() override;
  [[nodiscard]] Result<std::vector<asset::AssetNetwork>> GetNetworkInfo() override;
  [[nodiscard]] Result<std::vector<asset::AssetLocation>> GetNetworkLocationInfo() override;
  [[nodiscard]] Result<std::optional<asset::AssetOs>> GetOSInfo(const model::AssetContext& ctx) override;
  [[nodiscard]] Result<std::vector<asset::PhysicalDrive>> GetPhysicalDrivesInfo() override;
  [[nodiscard]] Result<std::optional<asset::AssetPower>> GetPowerInfo() override;
  [[nodiscard]] Result<std::optional<asset::AssetRaidController>> GetRaidControllerInfo() override;
  [[nodiscard]] Result<std::vector<asset::Service>> GetServiceInfo() override;
  [[nodiscard]] Result<std::vector<asset::Share>> GetShareInfo() override;
  [[nodiscard]] Result<std::vector<asset::SoftwareLicenses>> GetSoftwareLicenseInfo() override;
  [[nodiscard]] Result<std::optional<asset::AssetSystem>> GetSystemInfo() override;
  [[nodiscard]] Result<std::vector<asset::AssetThunderbolt>> GetThunderboltInfo() override;
  [[nodiscard]] Result<std::vector<asset::USBBus>> GetUSBInfo() override;
  [[nodiscard]] std::shared_ptr<const core::MachineContext> RunMachineContext() const override;

  [[nodiscard]] Result<std::vector<asset::AssetProcessor>> GetProcessorInfo();
  // Gathers the system information record for this run, at most 60 s.
  void Init();
  // Logs a failed step once; true when there was an error.
  bool errCheck(const model::AssetContext& ctx, const Error& err, std::string_view checkName);
  // The chassis types from the enclosure table.
  [[nodiscard]] Result<std::optional<std::vector<std::int32_t>>> GetSystemEnclosure();
  void CollectEnabledRoles();

 private:
  template <class T>
  [[nodiscard]] Result<T> Run(const Step<T>& step) const {
    return RunStep(step, machine_);
  }

  model::AssetDalDependencies& Factory;
  std::shared_ptr<logger::Log> Log;
  CollectorTable collectors_;
  // Replaced by Init with one that carries the system information.
  std::shared_ptr<const core::MachineContext> machine_;
};

struct AssetDalFactoryImpl {
  [[nodiscard]] static std::unique_ptr<model::AssetDal> GetAssetDal(model::AssetDalDependencies& deps);
};

}  // namespace plugin::dal
