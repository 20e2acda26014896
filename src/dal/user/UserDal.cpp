#include "dal/user/UserDal.h"

#include <utility>

#include "common/clar/Codes.h"
#include "common/clar/TransactionId.h"
#include "common/exception/Fault.h"
#include "common/text/Text.h"

namespace plugin::dal::user {

namespace {

namespace asset = resourceModel::asset;
using namespace std::chrono_literals;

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

bool IsNumber(std::string_view text) {
  return text::ParseInt<long long>(text).has_value();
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

// The fields of the first entry for which `matches` holds.
template <class Match>
std::optional<Fields> FirstEntry(std::string_view content, std::size_t count, Match&& matches) {
  std::optional<Fields> found;
  ForEachEntry(content, count, [&](const Fields& fields) {
    if (matches(fields)) {
      found = fields;
    }
    return found.has_value();
  });
  return found;
}

bool NamesMember(std::string_view members, std::string_view name) {
  for (const std::string_view member : text::Split(members, ',')) {
    if (member == name) {
      return true;
    }
  }
  return false;
}

std::string JoinGroupNames(std::string_view group, const SystemUser& account) {
  std::string joined;
  for (const std::string& gid : ListGroupIds(group, account)) {
    if (auto name = LookupGroupName(group, gid)) {
      if (!joined.empty()) {
        joined += ',';
      }
      joined += *name;
    }
  }
  return joined;
}

asset::User MakeUser(const std::string& name, const SystemUser& account) {
  asset::User user;
  user.Username = name;
  user.UserID = account.Uid;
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

std::optional<SystemUser> LookupUser(std::string_view passwd, std::string_view name) {
  // name:password:uid:gid:comment:home:shell
  const auto fields =
      FirstEntry(passwd, 7, [name](const Fields& f) { return f[0] == name && IsNumber(f[2]) && IsNumber(f[3]); });
  if (!fields) {
    return std::nullopt;
  }
  return SystemUser{std::string(name), std::string((*fields)[2]), std::string((*fields)[3])};
}

std::vector<std::string> ListGroupIds(std::string_view group, const SystemUser& account) {
  std::vector<std::string> ids{account.Gid};
  // name:password:gid:members, with no colon among the members
  ForEachEntry(group, 4, [&](const Fields& f) {
    if (!f[0].empty() && f[3].find(':') == std::string_view::npos && NamesMember(f[3], account.Username) &&
        IsNumber(f[2]) && f[2] != account.Gid) {
      ids.emplace_back(f[2]);
    }
    return false;
  });
  return ids;
}

std::optional<std::string> LookupGroupName(std::string_view group, std::string_view gid) {
  const auto fields =
      FirstEntry(group, 4, [gid](const Fields& f) { return !f[0].empty() && f[2] == gid && IsNumber(gid); });
  if (!fields) {
    return std::nullopt;
  }
  return std::string((*fields)[0]);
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
    user.DomainName = JoinGroupNames(group, account);
  }
  return user;
}

Result<std::vector<asset::User>> GetUsersInfo(const core::MachineContext& machine) {
  auto [accounts, err] = getPasswdMap(machine);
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
  // The account and group files are read once for all the lookups.
  auto [passwd, passwdErr] = machine.Files->ReadFile(kPasswdPath);
  auto [group, groupErr] = machine.Files->ReadFile(kGroupPath);
  std::vector<asset::User> users;
  for (const auto& [name, fields] : accounts) {
    std::optional<SystemUser> account;
    if (!passwdErr) {
      account = LookupUser(passwd, name);
    }
    if (!account || fields.size() < kPasswdFieldCount || !shells.contains(fields[kShellField])) {
      continue;
    }
    asset::User user = MakeUser(name, *account);
    if (!groupErr) {
      user.DomainName = JoinGroupNames(group, *account);
    }
    users.push_back(std::move(user));
  }
  return {std::move(users), nullptr};
}

core::TimeBox UsersTimeBox() {
  return {60s,  "Timeout occurred while gettig users information.Unable to collect informations in :%+v. seconds",
          true, "Error while fetching users information,Error is %v, stack trace is %s",
          "",   ""};
}

Result<std::vector<asset::User>> Info(const core::MachineContext& machine) {
  return InfoWithin(machine, UsersTimeBox());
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
