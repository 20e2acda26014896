#include "msgl/Encoding.h"

#include <cmath>

#include <gtest/gtest.h>

#include "common/hash/Md5.h"
#include "resourceModel/asset/AssetCollection.h"

namespace plugin::msgl {
namespace {

using resourceModel::asset::AssetCollection;
using resourceModel::asset::AssetNetwork;
using resourceModel::asset::InstalledSoftware;

TEST(MarshalJSON, IndentedUnescapedWithALineEnd) {
  AssetCollection collection;
  collection.FriendlyName = "<lab> & co";
  collection.Shares.emplace_back().Name = "data";
  auto [body, err] = MarshalJSON(collection);
  ASSERT_FALSE(err) << err.Detailed();
  EXPECT_EQ(body,
            "{\n"
            "   \"createTimeUTC\": \"0001-01-01T00:00:00Z\",\n"
            "   \"agentInstalledUTC\": \"0001-01-01T00:00:00Z\",\n"
            "   \"friendlyName\": \"<lab> & co\",\n"
            "   \"rolesFeatures\": null,\n"
            "   \"shares\": [\n"
            "      {\n"
            "         \"name\": \"data\"\n"
            "      }\n"
            "   ],\n"
            "   \"gatewayStatus\": \"\",\n"
            "   \"virtualType\": \"\",\n"
            "   \"references\": null\n"
            "}\n");
}

TEST(MarshalJSON, Lists) {
  EXPECT_EQ(MarshalJSON(std::vector<InstalledSoftware>{}).value, "[]\n");
  EXPECT_EQ(MarshalJSON(std::optional<std::vector<InstalledSoftware>>{}).value, "null\n");
}

TEST(GetMD5OnData, HashesTheCompactEscapedForm) {
  AssetNetwork adapter;
  adapter.Product = "<tag>";
  struct Case {
    std::string name;
    std::string got;
    std::string hashed;
  };
  const Case cases[] = {
      {"empty list", GetMD5OnData(std::vector<AssetNetwork>{}), "[]"},
      {"absent list", GetMD5OnData(std::optional<std::vector<AssetNetwork>>{}), "null"},
      {"text with <, > escaped", GetMD5OnData(std::vector<AssetNetwork>{adapter}),
       R"([{"product":"\u003ctag\u003e","dhcpEnabled":false,"dhcpLeaseObtained":"0001-01-01T00:00:00Z",)"
       R"("dhcpLeaseExpires":"0001-01-01T00:00:00Z","ipEnabled":false,"interfaceIndex":0,"speed":0,)"
       R"("dhcpLeaseDuration":0}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, hash::Md5Hex(c.hashed)) << c.name;
  }
  EXPECT_EQ(GetMD5OnData(std::vector<AssetNetwork>{}), "d751713988987e9331980363e24189ce");
}

TEST(Encoding, ValueWithoutJsonForm) {
  AssetCollection collection;
  collection.Processors.emplace_back().ClockSpeedMhz = INFINITY;
  EXPECT_EQ(GetMD5OnData(collection), "");
  auto [body, err] = MarshalJSON(collection);
  EXPECT_TRUE(err);
  EXPECT_EQ(body, "");
}

}  // namespace
}  // namespace plugin::msgl
