#pragma once

// Which collector each time-boxed getter of the facade runs. A collector is
// a plain function of the machine context; wiring a new one is one line
// here. An empty entry means the section has no collector yet: its getter
// answers nothing, starts no worker and reports no error.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/exception/Error.h"
#include "dal/baseboard/BaseBoardDal.h"
#include "dal/bios/BiosDal.h"
#include "dal/core/MachineContext.h"
#include "dal/disk/DiskDal.h"
#include "dal/logicalvolume/LogicalVolumeDal.h"
#include "dal/lshw/ListingRun.h"
#include "dal/memory/MemoryDal.h"
#include "dal/network/NetworkDal.h"
#include "dal/os/OsDal.h"
#include "dal/os/SystemDal.h"
#include "dal/processor/ProcessorDal.h"
#include "dal/raid/RaidControllerDal.h"
#include "dal/service/ServiceDal.h"
#include "dal/share/ShareDal.h"
#include "dal/software/SoftwareDal.h"
#include "dal/systemenclosure/SystemEnclosureDal.h"
#include "dal/systeminfo/SystemInformationReader.h"
#include "resourceModel/asset/AssetCollection.h"

namespace plugin::dal {

template <class T>
using CollectorFn = Result<T> (*)(const core::MachineContext&);

namespace asset = resourceModel::asset;

// Starts the run's one listing of the hardware lister.
using ListingStarter = std::shared_ptr<const core::HardwareListing> (*)(std::shared_ptr<const core::MachineContext>);

struct Collectors {
  // Started before the first step; the steps that read the lister take
  // their views from it. None: each of them runs its own class.
  ListingStarter hardwareListing = &lshw::StartHardwareListing;
  // The machine's identity, gathered first in every run.
  CollectorFn<core::SystemInformation> init = &systeminfo::GatherSystemInformation;
  // Called directly, without a time box.
  CollectorFn<asset::AssetSystem> systemInfo = &os::GetSystemInfo;
  CollectorFn<asset::AssetOs> osInfo = &os::GetOSInfo;
  CollectorFn<std::optional<asset::AssetBios>> bios = &bios::fetchBiosInformation;
  CollectorFn<std::optional<asset::AssetBaseBoard>> baseBoard = &baseboard::fetchBaseBoardInfo;
  CollectorFn<std::vector<asset::PhysicalMemory>> memory = &memory::Info;
  CollectorFn<std::vector<asset::AssetDrive>> drives = &disk::Info;
  CollectorFn<std::vector<asset::PhysicalDrive>> physicalDrives = &disk::GetPhysicalDrivesInfo;
  CollectorFn<std::vector<asset::AssetProcessor>> processor = &processor::fetchProcessorInfo;
  CollectorFn<std::vector<asset::AssetNetwork>> network = &network::NetworkDalImplTO::Info;
  // Includes the agent's own entry when the package list succeeded.
  CollectorFn<std::vector<asset::InstalledSoftware>> installedSoftware = &software::CollectInstalledSoftware;
  CollectorFn<std::optional<asset::AssetRaidController>> raidController = &raid::Info;
  CollectorFn<std::vector<asset::AssetLogicalVolume>> logicalVolume = &logicalvolume::Info;
  CollectorFn<std::vector<asset::Share>> share = &share::Info;
  CollectorFn<std::vector<asset::Service>> service = &service::Info;
  // Includes the fallback chassis type when the enclosure table gives none.
  CollectorFn<std::optional<std::vector<std::int32_t>>> systemEnclosure = &systemenclosure::CollectChassisTypes;
};

}  // namespace plugin::dal
