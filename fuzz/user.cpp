// The user database files: passwd, group and shells, each given the same
// text.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/accounts/AccountDatabase.h"
#include "dal/user/UserDal.h"

using namespace plugin;
namespace accounts = plugin::dal::accounts;
namespace user = plugin::dal::user;

// Builds both databases from one text, so a root account found in the first is then looked up in
// the second. Fixed queries follow, so the group code also runs when that lookup finds nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  // This parse stands apart from the databases below, so its error stops none of them.
  auto [passwdMap, err] = user::ParsePasswdMap(text);
  (void)err;
  const accounts::UserDatabase users(text);
  const accounts::GroupDatabase groups(text);
  if (const auto account = users.Lookup("root")) {
    (void)groups.GroupIds(*account);
    (void)groups.JoinedNames(*account);
    (void)groups.Name(account->Gid);
  }
  (void)groups.GroupIds({.Username = "alice", .Uid = 1000, .Gid = 1000});
  (void)groups.Name(0);
  (void)accounts::ParseId(text);
  (void)accounts::FindUserId(text, 0);
  (void)user::ShellsFromLines(fuzz::ParseLines(fuzz::SeparatorConfig(""), text));
  return 0;
}
