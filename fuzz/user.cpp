// The user database files: passwd, group and shells, each given the same
// text.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/user/UserDal.h"

using namespace plugin;
namespace user = plugin::dal::user;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  auto [accounts, err] = user::ParsePasswdMap(text);
  (void)err;
  const auto account = user::LookupUser(text, "root");
  if (account) {
    (void)user::ListGroupIds(text, *account);
    (void)user::LookupGroupName(text, account->Gid);
  }
  (void)user::ListGroupIds(text, {.Username = "alice", .Uid = "1000", .Gid = "1000"});
  (void)user::LookupGroupName(text, "0");
  (void)user::ShellsFromLines(fuzz::ParseLines(fuzz::SeparatorConfig(""), text));
  return 0;
}
