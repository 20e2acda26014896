#include "dal/user/UserDal.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/clar/Codes.h"
#include "common/clar/TransactionId.h"
#include "common/exception/Fault.h"
#include "common/text/Text.h"
#include "dal/core/TimeBoxes.h"

namespace plugin::dal::user {

namespace {

namespace asset = resourceModel::asset;

constexpr const char* kPasswdPath = "/etc/passwd";
constexpr const char* kGroupPath = "/etc/group";
constexpr const char* kShellsPath = "/etc/shells";
constexpr const char* kAlwaysLoginShell = "/bin/bash";
constexpr const char* kPasswdReadError = "could not read /etc/passwd file";
// The longest passwd line read; a longer one stops the reading.
constexpr std::size_t kMaxPasswdLine = 65535;
// An account's fields after its name, up to and including the shell.
constexpr std::size_t kPasswdFieldCount = 6;
constexpr std::size_t kShellField = 5;

// Calls `visit` with each line of `content`, without its line end and a
// carriage return before it.
template <class Visit>
void ForEachLine(std::string_view content, Visit&& visit) {
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    visit(line);
    if (end == std::string_view::npos) {
      return;
    }
    content.remove_prefix(end + 1);
  }
}

// A line of the account or group files as the C library reads it: leading
// and trailing blanks ignored; empty lines, comments and the "+"/"-"
// compatibility entries are no entry at all.
std::optional<std::string_view> EntryLine(std::string_view line) {
  line = text::Trim(line);
  if (line.empty() || line.front() == '#' || line.front() == '+' || line.front() == '-') {
    return std::nullopt;
  }
  return line;
}

// `line` cut at its first `count - 1` colons, the rest kept whole in the
// last piece; nothing when it has fewer pieces.
std::optional<std::vector<std::string_view>> SplitFields(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
  fields.reserve(count);
  while (fields.size() + 1 < count) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    fields.push_back(line.substr(0, colon));
    line.remove_prefix(colon + 1);
  }
  fields.push_back(line);
  return fields;
}

using Fields = std::vector<std::string_view>;

// Calls `visit` with the fields of each entry of `content` that has at
// least `count` of them, until it returns true.
template <class Visit>
void ForEachEntry(std::string_view content, std::size_t count, Visit&& visit) {
  bool done = false;
  ForEachLine(content, [&](std::string_view raw) {
    if (done) {
      return;
    }
    const auto line = EntryLine(raw);
    if (!line) {
      return;
    }
    if (const auto fields = SplitFields(*line, count)) {
      done = visit(*fields);
    }
  });
}

asset::User MakeUser(const std::string& name, const SystemUser& account) {
  asset::User user;
  user.Username = name;
  user.UserID = std::to_string(account.Uid);
  user.UserType = text::ToLower(name) == "root" ? "root" : "regular";
  return user;
}

// The users and the collection's own error, so that the time box's error
// stands for the time box alone.
struct Collected {
  std::vector<asset::User> users;
  Error err;
};

Result<Collected> CollectUsers(const core::MachineContext& machine) {
  auto [users, err] = GetUsersInfo(machine);
  return {{std::move(users), std::move(err)}, nullptr};
}

}  // namespace

Result<PasswdMap> ParsePasswdMap(std::string_view passwd) {
  PasswdMap map;
  bool tooLong = false;
  ForEachLine(passwd, [&](std::string_view line) {
    if (tooLong || line.size() > kMaxPasswdLine) {
      tooLong = true;
      return;
    }
    const std::vector<std::string_view> pieces = text::Split(line, ':');
    if (pieces.size() < 2) {
      return;
    }
    std::vector<std::string> fields;
    fields.reserve(pieces.size() - 1);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      fields.emplace_back(pieces[i].empty() ? std::string_view(" ") : pieces[i]);
    }
    map.insert_or_assign(std::string(pieces.front()), std::move(fields));
  });
  if (tooLong) {
    return {{}, MakeError(kPasswdReadError)};
  }
  return {std::move(map), nullptr};
}

ShellSet ShellsFromLines(const procParser::Data& shells) {
  ShellSet set{{kAlwaysLoginShell, true}};
  for (const procParser::Line& line : shells.Lines) {
    if (line.Values.size() < 2) {
      continue;
    }
    std::string shell;
    for (const std::string& character : line.Values) {
      shell += character;
    }
    set.insert_or_assign(std::move(shell), true);
  }
  return set;
}

std::optional<std::uint32_t> ParseId(std::string_view field) {
  field = text::TrimLeft(field);
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) {
    return std::nullopt;
  }
  constexpr std::uint64_t kLargest = 0xFFFFFFFF;
  std::uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = std::min(value * 10 + static_cast<std::uint64_t>(c - '0'), kLargest + 1);
  }
  if (value > kLargest) {
    return static_cast<std::uint32_t>(kLargest);
  }
  const auto id = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0U - id) : id;
}

UserDatabase::UserDatabase(std::string_view passwd) {
  // name:password:uid:gid:comment:home:shell
  ForEachEntry(passwd, 7, [this](const Fields& f) {
    const auto uid = ParseId(f[2]);
    const auto gid = ParseId(f[3]);
    if (uid && gid && !byName_.contains(f[0])) {
      byName_.emplace(std::string(f[0]), SystemUser{std::string(f[0]), *uid, *gid});
    }
    return false;
  });
}

std::optional<SystemUser> UserDatabase::Lookup(std::string_view name) const {
  const auto found = byName_.find(name);
  if (found == byName_.end()) {
    return std::nullopt;
  }
  return found->second;
}

GroupDatabase::GroupDatabase(std::string_view group) {
  // name:password:gid:members
  std::vector<std::string_view> members;
  ForEachEntry(group, 4, [&](const Fields& f) {
    const auto gid = ParseId(f[2]);
    if (f[0].empty() || !gid) {
      return false;
    }
    names_.try_emplace(*gid, f[0]);
    // A colon among the members makes the line too long to be a group.
    if (f[3].find(':') != std::string_view::npos) {
      return false;
    }
    members = text::Split(f[3], ',');
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    for (const std::string_view member : members) {
      auto found = memberOf_.find(member);
      if (found == memberOf_.end()) {
        found = memberOf_.emplace(std::string(member), std::vector<std::uint32_t>{}).first;
      }
      found->second.push_back(*gid);
    }
    return false;
  });
}

std::vector<std::uint32_t> GroupDatabase::GroupIds(const SystemUser& account) const {
  std::vector<std::uint32_t> ids{account.Gid};
  if (const auto found = memberOf_.find(account.Username); found != memberOf_.end()) {
    for (const std::uint32_t gid : found->second) {
      if (gid != account.Gid) {
        ids.push_back(gid);
      }
    }
  }
  return ids;
}

std::optional<std::string> GroupDatabase::Name(std::uint32_t gid) const {
  const auto found = names_.find(gid);
  if (found == names_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::string GroupDatabase::JoinedNames(const SystemUser& account) const {
  std::string joined;
  for (const std::uint32_t gid : GroupIds(account)) {
    if (const auto found = names_.find(gid); found != names_.end()) {
      if (!joined.empty()) {
        joined += ',';
      }
      joined += found->second;
    }
  }
  return joined;
}

Result<PasswdMap> getPasswdMap(const core::MachineContext& machine) {
  auto [passwd, err] = machine.Files->ReadFile(kPasswdPath);
  if (err) {
    return {{}, MakeError(kPasswdReadError)};
  }
  return ParsePasswdMap(passwd);
}

Result<ShellSet> getShells(const core::MachineContext& machine) {
  procParser::Config config;
  config.ParserMode = procParser::ModeSeparator;
  config.KeyField = 0;
  config.Separator = "";
  auto [shells, err] = machine.Util().GetFileData(config, kShellsPath);
  if (err) {
    return {ShellsFromLines({}), err};
  }
  return {ShellsFromLines(shells), nullptr};
}

asset::User setUserDomainName(const core::MachineContext& machine, const SystemUser& account, asset::User user) {
  auto [group, err] = machine.Files->ReadFile(kGroupPath);
  if (!err) {
    user.DomainName = GroupDatabase(group).JoinedNames(account);
  }
  return user;
}

Result<std::vector<asset::User>> GetUsersInfo(const core::MachineContext& machine) {
  auto [passwd, passwdErr] = machine.Files->ReadFile(kPasswdPath);
  if (passwdErr) {
    return {{}, MakeError(kPasswdReadError)};
  }
  auto [accounts, err] = ParsePasswdMap(passwd);
  if (err) {
    return {{}, err};
  }
  auto [shells, shellsErr] = getShells(machine);
  if (shellsErr) {
    machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                       "Could not read supported login shells from /etc/shells file. Error: %+v . Proceeding with "
                       "following default shells for identifying users: %+v",
                       shellsErr, shells);
  }
  // Both files are read and indexed once for all the accounts.
  const UserDatabase userDatabase(passwd);
  auto [group, groupErr] = machine.Files->ReadFile(kGroupPath);
  std::optional<GroupDatabase> groupDatabase;
  if (!groupErr) {
    groupDatabase.emplace(group);
  }
  std::vector<asset::User> users;
  for (const auto& [name, fields] : accounts) {
    const std::optional<SystemUser> account = userDatabase.Lookup(name);
    if (!account || fields.size() < kPasswdFieldCount || !shells.contains(fields[kShellField])) {
      continue;
    }
    asset::User user = MakeUser(name, *account);
    if (groupDatabase) {
      user.DomainName = groupDatabase->JoinedNames(*account);
    }
    users.push_back(std::move(user));
  }
  return {std::move(users), nullptr};
}

Result<std::vector<asset::User>> Info(const core::MachineContext& machine) {
  return InfoWithin(machine, core::TimeBoxes.Users);
}

Result<std::vector<asset::User>> InfoWithin(const core::MachineContext& machine, const core::TimeBox& box) {
  Result<std::vector<asset::User>> result;
  auto fault = exception::CaptureFault([&] {
    // The worker may outlive this call: it gets a context of its own.
    auto [collected, boxErr] =
        core::RunTimeBoxed(box, std::make_shared<const core::MachineContext>(machine), &CollectUsers);
    // A timeout has been logged by the time box; its result is dropped.
    if (boxErr) {
      return;
    }
    result = {std::move(collected.users), std::move(collected.err)};
  });
  if (fault) {
    machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                       "Error while fetching users information,Error is %v, stack trace is %s", fault->description,
                       fault->stack);
    return {};
  }
  return result;
}

}  // namespace plugin::dal::user
