#pragma once

// The machine's login accounts: the entries of the passwd file whose login
// shell is one of the system's login shells, with their groups. The
// program is linked statically, so the account and group files are read
// directly instead of through the C library's name services.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/procParser/Parser.h"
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

// An account as the user database gives it.
struct SystemUser {
  std::string Username;
  std::uint32_t Uid = 0;
  std::uint32_t Gid = 0;

  bool operator==(const SystemUser&) const = default;
};

// Cuts the passwd file into the passwd map; a later line with the same name
// replaces an earlier one. A line too long to read is an error.
[[nodiscard]] Result<PasswdMap> ParsePasswdMap(std::string_view passwd);
// The shell set from /etc/shells as parsed into single characters.
[[nodiscard]] ShellSet ShellsFromLines(const procParser::Data& shells);

// A user or group id field read as the C library reads it (strtoul of a
// 32-bit long, base 10): leading white space and a sign allowed, nothing
// after the digits, "0042" is 42; too large a value is the largest id and
// a negative one wraps around. Nothing when the field is no number.
[[nodiscard]] std::optional<std::uint32_t> ParseId(std::string_view field);

// The accounts of the passwd file by name, indexed once per run: for each
// name the first well-formed entry, the one the C library's lookup finds.
class UserDatabase {
 public:
  explicit UserDatabase(std::string_view passwd);
  [[nodiscard]] std::optional<SystemUser> Lookup(std::string_view name) const;

 private:
  std::map<std::string, SystemUser, std::less<>> byName_;
};

// The group file indexed once per run.
class GroupDatabase {
 public:
  explicit GroupDatabase(std::string_view group);
  // The account's group ids: its primary group first, then every other
  // group whose member list names it, in file order.
  [[nodiscard]] std::vector<std::uint32_t> GroupIds(const SystemUser& account) const;
  // The name of the first well-formed group entry with id `gid`.
  [[nodiscard]] std::optional<std::string> Name(std::uint32_t gid) const;
  // The names of the account's groups joined by ",", in GroupIds order;
  // ids without a group entry are left out.
  [[nodiscard]] std::string JoinedNames(const SystemUser& account) const;

 private:
  std::map<std::uint32_t, std::string> names_;
  // Member name to the ids of the groups naming it, in file order.
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> memberOf_;
};

[[nodiscard]] Result<PasswdMap> getPasswdMap(const core::MachineContext& machine);
// The set is there even when /etc/shells could not be read.
[[nodiscard]] Result<ShellSet> getShells(const core::MachineContext& machine);
// Sets DomainName to the account's group names joined by ","; leaves it
// empty when the group file cannot be read.
[[nodiscard]] resourceModel::asset::User setUserDomainName(const core::MachineContext& machine,
                                                           const SystemUser& account, resourceModel::asset::User user);

// The collection itself, without a time limit.
[[nodiscard]] Result<std::vector<resourceModel::asset::User>> GetUsersInfo(const core::MachineContext& machine);

// The collection under its own time limit (core::TimeBoxes.Users). A
// timeout or a fault is logged and gives no users and no error.
[[nodiscard]] Result<std::vector<resourceModel::asset::User>> Info(const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::User>> InfoWithin(const core::MachineContext& machine,
                                                                         const core::TimeBox& box);

}  // namespace plugin::dal::user
