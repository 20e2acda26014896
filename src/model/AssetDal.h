#pragma once

// The collector facade and the services between handlers and collectors.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "model/AssetContext.h"
#include "model/ConfigService.h"
#include "resourceModel/asset/AssetCollection.h"

namespace plugin::model {

namespace asset = resourceModel::asset;

// One getter per inventory section; each returns its record or list and an
// error.
class AssetDal {
 public:
  virtual ~AssetDal() = default;
  [[nodiscard]] virtual Result<std::vector<asset::AssetAntiVirus>> GetAntiVirus() = 0;
  // The full inventory of the machine, collected step by step.
  [[nodiscard]] virtual Result<std::shared_ptr<asset::AssetCollection>> GetAssetData(const AssetContext& ctx) = 0;
  [[nodiscard]] virtual Result<std::optional<asset::AssetBaseBoard>> GetBaseBoardInfo() = 0;
  [[nodiscard]] virtual Result<std::optional<asset::AssetBios>> GetBiosInfo() = 0;
  [[nodiscard]] virtual Result<std::optional<asset::AssetBluetooth>> GetBluetoothInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetCardReader>> GetCardReaderInfo() = 0;
  [[nodiscard]] virtual Result<std::optional<asset::AssetDiagnostic>> GetDiagnosticInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::DiscBurning>> GetDiscBurningInfo() = 0;
  struct Display {
    std::vector<asset::Monitor> monitors;
    std::vector<asset::GraphicCard> graphicCards;
  };
  [[nodiscard]] virtual Result<Display> GetDisplayInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetDrive>> GetDrivesInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetEthernet>> GetEthernetInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetFirewall>> GetFirewallInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::InstalledSoftware>> GetInstalledSoftwareInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetLogicalVolume>> GetLogicalVolumeInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::PhysicalMemory>> GetMemoryInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetNetwork>> GetNetworkInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetLocation>> GetNetworkLocationInfo() = 0;
  [[nodiscard]] virtual Result<std::optional<asset::AssetOs>> GetOSInfo(const AssetContext& ctx) = 0;
  [[nodiscard]] virtual Result<std::vector<asset::PhysicalDrive>> GetPhysicalDrivesInfo() = 0;
  [[nodiscard]] virtual Result<std::optional<asset::AssetPower>> GetPowerInfo() = 0;
  [[nodiscard]] virtual Result<std::optional<asset::AssetRaidController>> GetRaidControllerInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::Service>> GetServiceInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::Share>> GetShareInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::SoftwareLicenses>> GetSoftwareLicenseInfo() = 0;
  [[nodiscard]] virtual Result<std::optional<asset::AssetSystem>> GetSystemInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetThunderbolt>> GetThunderboltInfo() = 0;
  [[nodiscard]] virtual Result<std::vector<asset::USBBus>> GetUSBInfo() = 0;
  // The machine context the last full inventory read through: the system
  // information and the run's hardware listing. The peripherals of the same
  // inventory are read through it too.
  [[nodiscard]] virtual std::shared_ptr<const dal::core::MachineContext> RunMachineContext() const = 0;
};

class AssetDalDependencies {
 public:
  virtual ~AssetDalDependencies() = default;
  [[nodiscard]] virtual std::unique_ptr<ConfigDal> GetConfigDal() = 0;
  [[nodiscard]] virtual std::unique_ptr<ConfigService> GetConfigService() = 0;
  [[nodiscard]] virtual std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() = 0;
  [[nodiscard]] virtual std::unique_ptr<json::SerializerJSON> GetSerializerJSON() = 0;
  [[nodiscard]] virtual std::shared_ptr<clar::ServiceInit> GetServiceInit() = 0;
  // What the collectors read the machine through, new for each run.
  [[nodiscard]] virtual std::shared_ptr<const dal::core::MachineContext> GetMachineContext() = 0;
};

// Produces the complete collection for the full-inventory route.
class AssetService {
 public:
  virtual ~AssetService() = default;
  [[nodiscard]] virtual Result<std::shared_ptr<asset::AssetCollection>> Process(const AssetContext& ctx) = 0;
  [[nodiscard]] virtual Result<std::vector<asset::AssetAntiVirus>> ProcessAntivirusData() = 0;
};

class AssetServiceDependencies {
 public:
  virtual ~AssetServiceDependencies() = default;
  [[nodiscard]] virtual std::unique_ptr<AssetDal> GetAssetDal() = 0;
  // What the peripheral and user collectors read the machine through.
  [[nodiscard]] virtual std::shared_ptr<const dal::core::MachineContext> GetMachineContext() = 0;
};

}  // namespace plugin::model
