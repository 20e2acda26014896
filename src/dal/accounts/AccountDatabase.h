#pragma once

// The machine's account database: the passwd and group files, read the way
// the C library's lookups read them. The program is linked statically, so
// the files are read directly instead of through the C library's name
// services; every collector that needs an account or a group reads it here,
// so that they all agree on which entries count and what their ids are.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"

namespace plugin::dal::accounts {

inline constexpr const char* kPasswdPath = "/etc/passwd";
inline constexpr const char* kGroupPath = "/etc/group";

// The text of /etc/passwd and /etc/group, read through the seam.
[[nodiscard]] Result<std::string> ReadPasswd(const env::FileSystem& files);
[[nodiscard]] Result<std::string> ReadGroup(const env::FileSystem& files);

// A user or group id field read as the C library reads it (strtoul of a
// 32-bit long, base 10): leading white space and a sign allowed, nothing
// after the digits, "0042" is 42; too large a value is the largest id and
// a negative one wraps around. Nothing when the field is no number.
[[nodiscard]] std::optional<std::uint32_t> ParseId(std::string_view field);

// One entry of the passwd file (name:password:uid:gid:comment:home:shell),
// as views into its line.
struct PasswdEntry {
  std::string_view Name;
  std::uint32_t Uid = 0;
  std::uint32_t Gid = 0;
  std::string_view Comment;
  std::string_view Home;
  std::string_view Shell;  // the rest of the line, colons and all

  // The comment field up to its first ",": the rest holds the room and
  // telephone numbers.
  [[nodiscard]] std::string_view FullName() const;

  bool operator==(const PasswdEntry&) const = default;
};

// One entry of the group file (name:password:gid:members).
struct GroupEntry {
  std::string_view Name;
  std::uint32_t Gid = 0;
  std::string_view Members;  // the rest of the line, colons and all

  bool operator==(const GroupEntry&) const = default;
};

// A line of either file is an entry when, with leading and trailing blanks
// ignored, it is no empty line, comment or "+"/"-" compatibility entry, it
// has all the fields, and its ids are numbers (ParseId); a group also needs
// a name. Nothing otherwise.
[[nodiscard]] std::optional<PasswdEntry> ParsePasswdEntry(std::string_view line);
[[nodiscard]] std::optional<GroupEntry> ParseGroupEntry(std::string_view line);

// The first entry of user id `uid` in the passwd text, the one the C
// library's lookup by id finds.
[[nodiscard]] std::optional<PasswdEntry> FindUserId(std::string_view passwd, std::uint32_t uid);

// An account as the user database gives it.
struct SystemUser {
  std::string Username;
  std::uint32_t Uid = 0;
  std::uint32_t Gid = 0;

  bool operator==(const SystemUser&) const = default;
};

// The accounts of the passwd file by name, indexed once per run: for each
// name the first entry, the one the C library's lookup by name finds.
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
  // The name of the first group entry with id `gid`.
  [[nodiscard]] std::optional<std::string> Name(std::uint32_t gid) const;
  // The names of the account's groups joined by ",", in GroupIds order;
  // ids without a group entry are left out.
  [[nodiscard]] std::string JoinedNames(const SystemUser& account) const;

 private:
  std::map<std::uint32_t, std::string> names_;
  // Member name to the ids of the groups naming it, in file order.
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> memberOf_;
};

}  // namespace plugin::dal::accounts
