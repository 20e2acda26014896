/*
 * Pins the exact JSON text a user account collection encodes to, then decodes one such text into a
 * new collection and encodes it again to show that the written fields survive the trip.
 */
#include "resourceModel/useraccount/Collection.h"

#include <gtest/gtest.h>

namespace plugin::resourceModel::useraccount {
namespace {

std::string Compact(const json::Encodable& value) {
  auto [text, err] = Encode(value, json::WriterOptions{true, ""});
  EXPECT_FALSE(err) << err.Detailed();
  return text;
}

TEST(UserAccountCollection, Goldens) {
  Collection withUsers;
  withUsers.CreatedBy = "/agent/plugin/asset";
  Info& info = withUsers.Users.emplace_back();
  info.UserName = "ada";
  info.DomainName = "WORKGROUP";
  // The keys go in as shell, Uid, groups and come out as Uid, groups, shell, because capitals sort
  // before small letters. The double 1000.0 is written as 1000, without a fraction.
  info.Attributes = json::Value{{"shell", "/bin/bash"}, {"Uid", 1000.0}, {"groups", {"adm", "sudo"}}};
  // 5000000 nanoseconds become .005 and the offset of 3600 seconds becomes +01:00; the clock time
  // 10:20:30 is written unshifted.
  info.UpdatedAt = plugin::Time::FromCivil(CivilTime{2024, 5, 1, 10, 20, 30, 5000000, 0}, 3600);

  Collection emptyUsers;
  // An empty object, not an unset value: the encoder has to drop the key for both.
  emptyUsers.Users.emplace_back().Attributes = json::Value::object();

  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"nothing set", Compact(Collection{}), R"({"createTimeUTC":"0001-01-01T00:00:00Z"})"},
      {"an account with attributes in key order", Compact(withUsers),
       R"({"createTimeUTC":"0001-01-01T00:00:00Z","createdBy":"/agent/plugin/asset","users":[{"userName":"ada",)"
       R"("domain":"WORKGROUP","attributes":{"Uid":1000,"groups":["adm","sudo"],"shell":"/bin/bash"},)"
       R"("createdAt":"0001-01-01T00:00:00Z","updatedAt":"2024-05-01T10:20:30.005+01:00"}]})"},
      {"an empty attribute map is left out", Compact(emptyUsers),
       R"({"createTimeUTC":"0001-01-01T00:00:00Z","users":[{"createdAt":"0001-01-01T00:00:00Z",)"
       R"("updatedAt":"0001-01-01T00:00:00Z"}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.name;
  }

  Collection copy;
  ASSERT_FALSE(copy.DecodeJson(json::ParseFirst(Compact(withUsers)).value));
  EXPECT_EQ(Compact(copy), Compact(withUsers));
}

}  // namespace
}  // namespace plugin::resourceModel::useraccount
