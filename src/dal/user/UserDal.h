#pragma once

// The machine's login accounts: the entries of the passwd file whose login
// shell is one of the system's login shells, with their groups from the
// account database.

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/procParser/Parser.h"
#include "dal/accounts/AccountDatabase.h"
#include "dal/core/MachineContext.h"
#include "dal/core/TimeBoxedCall.h"
#include "resourceModel/asset/User.h"

namespace plugin::dal::user {

// Account name to the other fields of its passwd line (password, user id,
// group id, comment, home, shell, and any beyond); an empty field is a
// single blank.
using PasswdMap = std::map<std::string, std::vector<std::string>, std::less<>>;
// The login shells; every value is true.
using ShellSet = std::map<std::string, bool>;

// Cuts the passwd file into the passwd map; a later line with the same name
// replaces an earlier one. A line too long to read is an error.
[[nodiscard]] Result<PasswdMap> ParsePasswdMap(std::string_view passwd);
// The shell set from /etc/shells as parsed into single characters.
[[nodiscard]] ShellSet ShellsFromLines(const procParser::Data& shells);

[[nodiscard]] Result<PasswdMap> getPasswdMap(const core::MachineContext& machine);
// The set is there even when /etc/shells could not be read.
[[nodiscard]] Result<ShellSet> getShells(const core::MachineContext& machine);
// Sets DomainName to the account's group names joined by ","; leaves it
// empty when the group file cannot be read.
[[nodiscard]] resourceModel::asset::User setUserDomainName(const core::MachineContext& machine,
                                                           const accounts::SystemUser& account,
                                                           resourceModel::asset::User user);

// The collection itself, without a time limit.
[[nodiscard]] Result<std::vector<resourceModel::asset::User>> GetUsersInfo(const core::MachineContext& machine);

// The collection under its own time limit (core::TimeBoxes.Users). A
// timeout or a fault is logged and gives no users and no error.
[[nodiscard]] Result<std::vector<resourceModel::asset::User>> Info(const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::User>> InfoWithin(const core::MachineContext& machine,
                                                                         const core::TimeBox& box);

}  // namespace plugin::dal::user
