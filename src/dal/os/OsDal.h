#pragma once

// The operating system of the machine: name, vendor and version from the
// system information, the language of the locale files, the architecture,
// the kernel and the install date.

#include <cstdint>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/AssetOs.h"

namespace plugin::dal::os {

// Never fails: every source that is missing leaves its fields empty.
[[nodiscard]] Result<resourceModel::asset::AssetOs> GetOSInfo(const core::MachineContext& machine);

// Sets the install date from the first of the file system's creation time,
// the base system package's install time and the root's birth time that
// answers; each is tried only when the one before failed. The dates without
// a zone of their own are local times of `localOffsetSeconds`.
void getOsInstallDate(const core::MachineContext& machine, std::int32_t localOffsetSeconds,
                      resourceModel::asset::AssetOs& os);
[[nodiscard]] Error getOsInstallDateOnUbuntu(const core::MachineContext& machine, std::int32_t localOffsetSeconds,
                                             resourceModel::asset::AssetOs& os);
[[nodiscard]] Error getOsInstallDateOnRhel(const core::MachineContext& machine, std::int32_t localOffsetSeconds,
                                           resourceModel::asset::AssetOs& os);
[[nodiscard]] Error getOSInstallDateOnSuse(const core::MachineContext& machine, resourceModel::asset::AssetOs& os);

// Product, vendor and version from /etc/fedora-release, for systems whose
// os-release names none.
[[nodiscard]] Result<resourceModel::asset::AssetOs> GetOS(const core::MachineContext& machine);

}  // namespace plugin::dal::os
