/*
 * Turns the text of the passwd and group files into entries and into lookup tables by name and id.
 * ForEachEntry hands each line to ParsePasswdEntry or ParseGroupEntry, which split it with
 * EntryFields and check its ids with ParseId; rejected lines are skipped. Entries are views into
 * the text passed in, so that text must outlive them, while UserDatabase and GroupDatabase copy
 * what they keep and can outlive it. When a user name or an id occurs twice, the lookups answer
 * with the first entry.
 */
#include "dal/accounts/AccountDatabase.h"

#include <algorithm>
#include <array>

#include "common/text/Lexer.h"
#include "common/text/Text.h"

namespace plugin::dal::accounts {

namespace {

// The line, without blanks at either end, cut at its first `Count - 1`
// colons, the rest kept whole in the last piece. Nothing when it has fewer
// pieces or holds no entry at all: empty lines, comments and the "+"/"-"
// compatibility entries.
template <std::size_t Count>
std::optional<std::array<std::string_view, Count>> EntryFields(std::string_view line) {
  line = text::Trim(line);
  if (line.empty() || line.front() == '#' || line.front() == '+' || line.front() == '-') {
    return std::nullopt;
  }
  std::array<std::string_view, Count> fields;
  // Only the first Count - 1 colons cut, so later ones stay in the last piece: with Count 4,
  // "adm:x:4:a:b" gives "adm", "x", "4" and "a:b".
  for (std::size_t i = 0; i + 1 < Count; ++i) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    fields[i] = line.substr(0, colon);
    line.remove_prefix(colon + 1);
  }
  fields.back() = line;
  return fields;
}

// Calls `visit` with each entry of `content` that `parse` accepts, until
// it returns true.
template <class Parse, class Visit>
void ForEachEntry(std::string_view content, Parse parse, Visit&& visit) {
  text::Lexer lines(content);
  while (!lines.IsEof()) {
    // A rejected line never reaches `visit`, because the && stops before the dereference.
    if (const auto entry = parse(lines.ConsumeLine()); entry && visit(*entry)) {
      return;
    }
  }
}

}  // namespace

Result<std::string> ReadPasswd(const env::FileSystem& files) {
  return files.ReadFile(kPasswdPath);
}

Result<std::string> ReadGroup(const env::FileSystem& files) {
  return files.ReadFile(kGroupPath);
}

std::optional<std::uint32_t> ParseId(std::string_view field) {
  // White space is dropped only ahead of the sign; in "- 5" the blank after the sign is no digit
  // and the field is rejected.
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
    // Capping at one past the largest id keeps the 64-bit value from overflowing however many
    // digits follow, while the loop still checks each of them: "99999999999x" is rejected, not
    // capped.
    value = std::min(value * 10 + static_cast<std::uint64_t>(c - '0'), kLargest + 1);
  }
  // Tested before the sign is applied, so "-4294967296" gives 4294967295 just as "4294967296"
  // does.
  if (value > kLargest) {
    return static_cast<std::uint32_t>(kLargest);
  }
  const auto id = static_cast<std::uint32_t>(value);
  // Unsigned subtraction wraps by definition: "-1" becomes 4294967295 and "-2" becomes 4294967294.
  return negative ? static_cast<std::uint32_t>(0U - id) : id;
}

std::string_view PasswdEntry::FullName() const {
  // Without a comma, find gives npos and substr returns the whole field.
  return Comment.substr(0, Comment.find(','));
}

std::optional<PasswdEntry> ParsePasswdEntry(std::string_view line) {
  const auto f = EntryFields<7>(line);
  if (!f) {
    return std::nullopt;
  }
  const auto uid = ParseId((*f)[2]);
  const auto gid = ParseId((*f)[3]);
  if (!uid || !gid) {
    return std::nullopt;
  }
  // Piece 1, the password field, is dropped. An empty name is accepted here, unlike in
  // ParseGroupEntry.
  return PasswdEntry{(*f)[0], *uid, *gid, (*f)[4], (*f)[5], (*f)[6]};
}

std::optional<GroupEntry> ParseGroupEntry(std::string_view line) {
  const auto f = EntryFields<4>(line);
  if (!f) {
    return std::nullopt;
  }
  const auto gid = ParseId((*f)[2]);
  if ((*f)[0].empty() || !gid) {
    return std::nullopt;
  }
  return GroupEntry{(*f)[0], *gid, (*f)[3]};
}

std::optional<PasswdEntry> FindUserId(std::string_view passwd, std::uint32_t uid) {
  std::optional<PasswdEntry> found;
  ForEachEntry(passwd, &ParsePasswdEntry, [&](const PasswdEntry& entry) {
    if (entry.Uid == uid) {
      // The copied entry stays valid after the loop because its views point into `passwd`, not
      // into the visited entry.
      found = entry;
    }
    return found.has_value();
  });
  return found;
}

UserDatabase::UserDatabase(std::string_view passwd) {
  ForEachEntry(passwd, &ParsePasswdEntry, [this](const PasswdEntry& entry) {
    // Keeps the first entry of a name; the visitor returns false throughout so that the whole text
    // is indexed.
    if (!byName_.contains(entry.Name)) {
      byName_.emplace(std::string(entry.Name), SystemUser{std::string(entry.Name), entry.Uid, entry.Gid});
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
  std::vector<std::string_view> members;
  ForEachEntry(group, &ParseGroupEntry, [&](const GroupEntry& entry) {
    // Done before the colon test below, so a group whose member list is refused still has its name
    // found by id. An id already present keeps its first name.
    names_.try_emplace(entry.Gid, entry.Name);
    // A colon among the members makes the line too long to be a group.
    if (entry.Members.find(':') != std::string_view::npos) {
      return false;
    }
    members = text::Split(entry.Members, ',');
    // Sorting brings repeats together for unique, so "bob,al,bob" records the group once for bob.
    // The order of each member's ids is unaffected, as it comes from the order of the lines.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    for (const std::string_view member : members) {
      auto found = memberOf_.find(member);
      if (found == memberOf_.end()) {
        found = memberOf_.emplace(std::string(member), std::vector<std::uint32_t>{}).first;
      }
      found->second.push_back(entry.Gid);
    }
    return false;
  });
}

std::vector<std::uint32_t> GroupDatabase::GroupIds(const SystemUser& account) const {
  std::vector<std::uint32_t> ids{account.Gid};
  if (const auto found = memberOf_.find(account.Username); found != memberOf_.end()) {
    for (const std::uint32_t gid : found->second) {
      // The primary group already stands first, so a member list that also names the account must
      // not add it again: primary 100 with recorded 10, 100, 27 gives 100, 10, 27.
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
      // The comma depends on what has been joined so far, not on the position, so a first id
      // without a name leaves no leading comma.
      if (!joined.empty()) {
        joined += ',';
      }
      joined += found->second;
    }
  }
  return joined;
}

}  // namespace plugin::dal::accounts
