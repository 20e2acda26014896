#pragma once

// The directories the machine offers over the network: the shares users
// define with Samba's usershare mechanism (one file each) and the NFS
// exports. Shares defined in sections of the Samba configuration itself are
// not listed. A source that fails contributes no shares; only a user-share
// entry left unread is logged (Debug).

#include <optional>
#include <string>
#include <vector>

#include "common/exception/Error.h"
#include "common/procParser/Parser.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/Share.h"

namespace plugin::dal::share {

// The user-share directory named by the Samba configuration, or the
// default one.
[[nodiscard]] std::string UserShareDirectory(const procParser::Data& smbConf);
// The share described by one user-share file; nothing when the file has no
// keyed line.
[[nodiscard]] std::optional<resourceModel::asset::Share> SambaShareFromData(const procParser::Data& file);
// One share per export line whose first word is an absolute path.
[[nodiscard]] std::vector<resourceModel::asset::Share> NfsSharesFromData(const procParser::Data& exports);

// The user-share directory and its entries, in listing order; no directory
// and no error when Samba is not installed.
struct SharedFiles {
  std::string Directory;
  std::vector<std::string> Entries;
};
[[nodiscard]] Result<SharedFiles> getSharedFilesInfo(const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::Share>> sambaGetAll(const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::Share>> nfsGetAll(const core::MachineContext& machine);

// Samba shares first, then NFS exports; never an error.
[[nodiscard]] Result<std::vector<resourceModel::asset::Share>> FindAll(const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::Share>> Info(const core::MachineContext& machine);

}  // namespace plugin::dal::share
