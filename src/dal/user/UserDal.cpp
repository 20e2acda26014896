/*
 * Lists the accounts whose login shell is an accepted one, each with its user ID, a root or
 * regular type and its group names. InfoWithin runs CollectUsers in a time box, and GetUsersInfo
 * does the work there. It takes the shell of each account from the parsed passwd map, checks it
 * against the shell set, and looks the name up in the user database for the ID and groups. A
 * failed passwd read ends the collection, while an unreadable shells or group file only reduces
 * what is known.
 */
#include "dal/user/UserDal.h"

#include <string>
#include <utility>

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/exception/Fault.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"
#include "dal/core/TimeBoxes.h"

namespace plugin::dal::user {

namespace {

namespace asset = resourceModel::asset;

constexpr const char* kShellsPath = "/etc/shells";
// Accepted even when the shells file does not name it or cannot be read.
constexpr const char* kAlwaysLoginShell = "/bin/bash";
constexpr const char* kPasswdReadError = "could not read /etc/passwd file";
// The longest passwd line read; a longer one stops the reading.
constexpr std::size_t kMaxPasswdLine = 65535;
// An account's fields after its name, up to and including the shell.
constexpr std::size_t kPasswdFieldCount = 6;
// Counted without the name: "ann:x:1000:1000:Ann:/home/ann:/bin/bash" leaves six fields, and the
// shell is at index 5.
constexpr std::size_t kShellField = 5;

asset::User MakeUser(const std::string& name, const accounts::SystemUser& account) {
  asset::User user;
  user.Username = name;
  user.UserID = std::to_string(account.Uid);
  // The type follows the name in any letter case, not the user ID, so another account with ID 0 is
  // still "regular".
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
  text::Lexer lines(passwd);
  while (!lines.IsEof()) {
    const std::string_view line = lines.ConsumeLine();
    if (line.size() > kMaxPasswdLine) {
      // One overlong line fails the whole parse: the accounts read before it are not returned.
      return {{}, MakeError(kPasswdReadError)};
    }
    const std::vector<std::string_view> pieces = text::Split(line, ':');
    // A blank line or one without a colon has nothing after the name and is no account.
    if (pieces.size() < 2) {
      continue;
    }
    std::vector<std::string> fields;
    fields.reserve(pieces.size() - 1);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      // An empty field is stored as a single blank. An account with no shell therefore has " " in
      // the shell field, which is then looked up like any other shell.
      fields.emplace_back(pieces[i].empty() ? std::string_view(" ") : pieces[i]);
    }
    // When a name appears twice, the later line replaces the earlier one.
    map.insert_or_assign(std::string(pieces.front()), std::move(fields));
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
    // The values are joined with nothing between them, which undoes the split by the empty
    // separator set in getShells.
    for (const std::string& character : line.Values) {
      shell += character;
    }
    set.insert_or_assign(std::move(shell), true);
  }
  return set;
}

Result<PasswdMap> getPasswdMap(const core::MachineContext& machine) {
  auto [passwd, err] = accounts::ReadPasswd(*machine.Files);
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
    // The error comes with a usable set holding just the default shell, so the caller can report
    // the failure and still go on.
    return {ShellsFromLines({}), err};
  }
  return {ShellsFromLines(shells), nullptr};
}

asset::User setUserDomainName(const core::MachineContext& machine, const accounts::SystemUser& account,
                              asset::User user) {
  auto [group, err] = accounts::ReadGroup(*machine.Files);
  // Without a readable group file the user is returned exactly as it was passed in.
  if (!err) {
    user.DomainName = accounts::GroupDatabase(group).JoinedNames(account);
  }
  return user;
}

Result<std::vector<asset::User>> GetUsersInfo(const core::MachineContext& machine) {
  auto [passwd, passwdErr] = accounts::ReadPasswd(*machine.Files);
  if (passwdErr) {
    return {{}, MakeError(kPasswdReadError)};
  }
  auto [passwdMap, err] = ParsePasswdMap(passwd);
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
  const accounts::UserDatabase userDatabase(passwd);
  auto [group, groupErr] = accounts::ReadGroup(*machine.Files);
  std::optional<accounts::GroupDatabase> groupDatabase;
  // If the group file cannot be read, the optional stays empty and the users are still listed,
  // without their group names.
  if (!groupErr) {
    groupDatabase.emplace(group);
  }
  std::vector<asset::User> users;
  for (const auto& [name, fields] : passwdMap) {
    const std::optional<accounts::SystemUser> account = userDatabase.Lookup(name);
    // The field count must be tested before the shell is indexed: a short line such as
    // "bob:x:1000" leaves two fields, and index 5 would be out of range.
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
    // The collection's own error is handed on here, so a failed passwd read reaches the caller,
    // while a time box error does not.
    result = {std::move(collected.users), std::move(collected.err)};
  });
  if (fault) {
    machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                       "Error while fetching users information,Error is %v, stack trace is %s", fault->description,
                       fault->stack);
    // A fault is only logged; the caller gets the same default result as after a timeout.
    return {};
  }
  return result;
}

}  // namespace plugin::dal::user
