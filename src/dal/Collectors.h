#pragma once

// The collector table: every collector of the program named once, with the
// time box it runs under. The facade runs the full inventory's steps from
// it, the full-collection service its additions and the category service
// the routes' lists; wiring a new collector is one line here. A step
// without a collector answers nothing, starts no worker and reports no
// error.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/exception/Error.h"
#include "dal/baseboard/BaseBoardDal.h"
#include "dal/bios/BiosDal.h"
#include "dal/core/MachineContext.h"
#include "dal/core/TimeBoxedCall.h"
#include "dal/core/TimeBoxes.h"
#include "dal/disk/DiskDal.h"
#include "dal/keyboard/KeyboardDal.h"
#include "dal/logicalvolume/LogicalVolumeDal.h"
#include "dal/lshw/ListingRun.h"
#include "dal/memory/MemoryDal.h"
#include "dal/monitor/MonitorDal.h"
#include "dal/mouse/MouseDal.h"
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
#include "dal/user/UserDal.h"
#include "dal/user/UserDetailsDal.h"
#include "resourceModel/asset/AssetCollection.h"
#include "resourceModel/useraccount/Collection.h"

namespace plugin::dal {

namespace asset = resourceModel::asset;

// A collector: a plain function of the machine context.
template <class T>
using Collector = Result<T> (*)(const core::MachineContext&);

// One step of a run: its collector and the box it runs under. Without a box
// the collector is called directly: it runs no command, or bounds each of
// its own steps.
template <class T>
struct Step {
  Collector<T> collect = nullptr;
  std::optional<core::TimeBox> box;
};

// Runs `step` with `machine`, on a worker of its own under its box (see
// RunTimeBoxed) or directly.
template <class T>
[[nodiscard]] Result<T> RunStep(const Step<T>& step, const std::shared_ptr<const core::MachineContext>& machine) {
  if (step.collect == nullptr) {
    return {};
  }
  if (!step.box) {
    return step.collect(*machine);
  }
  return core::RunTimeBoxed(*step.box, machine, step.collect);
}

// Starts the run's one listing of the hardware lister.
using ListingStarter = std::shared_ptr<const core::HardwareListing> (*)(std::shared_ptr<const core::MachineContext>);

struct CollectorTable {
  // The full inventory, in the order of its steps.
  // Started before the first step; the steps that read the lister take
  // their views from it. None: each of them runs its own class.
  ListingStarter hardwareListing = &lshw::StartHardwareListing;
  // The machine's identity, gathered first in every run.
  Step<core::SystemInformation> init{&systeminfo::GatherSystemInformation, core::TimeBoxes.Init};
  // The system and OS sections run commands too, each under a limit of its
  // own; their boxes are a backstop for a hang anywhere else.
  Step<asset::AssetSystem> systemInfo{&os::GetSystemInfo, core::TimeBoxes.System};
  Step<asset::AssetOs> osInfo{&os::GetOSInfo, core::TimeBoxes.Os};
  Step<std::optional<asset::AssetBios>> bios{&bios::fetchBiosInformation, core::TimeBoxes.Bios};
  Step<std::optional<asset::AssetBaseBoard>> baseBoard{&baseboard::fetchBaseBoardInfo, core::TimeBoxes.BaseBoard};
  Step<std::vector<asset::PhysicalMemory>> memory{&memory::Info, core::TimeBoxes.Memory};
  Step<std::vector<asset::AssetDrive>> drives{&disk::Info, core::TimeBoxes.Drives};
  Step<std::vector<asset::PhysicalDrive>> physicalDrives{&disk::GetPhysicalDrivesInfo, core::TimeBoxes.PhysicalDrives};
  Step<std::vector<asset::AssetNetwork>> network{&network::NetworkDalImplTO::Info, core::TimeBoxes.Network};
  Step<std::vector<asset::AssetProcessor>> processor{&processor::fetchProcessorInfo, core::TimeBoxes.Processor};
  // Includes the agent's own entry when the package list succeeded.
  Step<std::vector<asset::InstalledSoftware>> installedSoftware{&software::CollectInstalledSoftware,
                                                                core::TimeBoxes.InstalledSoftware};
  Step<std::vector<asset::Service>> service{&service::Info, core::TimeBoxes.Service};
  Step<std::vector<asset::Share>> share{&share::Info, core::TimeBoxes.Share};
  Step<std::optional<asset::AssetRaidController>> raidController{&raid::Info, core::TimeBoxes.RaidController};
  Step<std::vector<asset::AssetLogicalVolume>> logicalVolume{&logicalvolume::Info, core::TimeBoxes.LogicalVolume};
  // Includes the fallback chassis type when the enclosure table gives none.
  Step<std::optional<std::vector<std::int32_t>>> systemEnclosure{&systemenclosure::CollectChassisTypes,
                                                                 core::TimeBoxes.SystemEnclosure};

  // What the full-collection service adds, read through the run's context.
  Step<std::vector<asset::Keyboard>> keyboard{
      [](const core::MachineContext& machine) { return keyboard::KeyboardDalImpl().Info(machine); }, std::nullopt};
  Step<std::vector<asset::Mouse>> mouse{
      [](const core::MachineContext& machine) { return mouse::MouseDalImpl().Info(machine); }, std::nullopt};
  // Bounds the lister and the other sources one by one.
  Step<std::vector<asset::Monitor>> monitor{&monitor::Info, std::nullopt};
  // Bounds itself: a timeout gives no users and no error.
  Step<std::vector<asset::User>> user{&user::Info, std::nullopt};

  // The category routes run the steps above (drives, services, shares,
  // users), and these of their own.
  Step<std::vector<resourceModel::useraccount::Info>> userAccount{&userDetails::Info, std::nullopt};
  Step<std::vector<asset::InstalledSoftware>> installedSoftwareRoute{&software::CollectInstalledSoftware,
                                                                     core::TimeBoxes.InstalledSoftwareRoute};
  Step<std::vector<asset::AssetNetwork>> networkRoute{&network::NetworkDalImpl::Info, std::nullopt};
};

// The program's table; tests build their own.
inline const CollectorTable kCollectors{};

}  // namespace plugin::dal
