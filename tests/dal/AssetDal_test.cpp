#include "dal/AssetDal.h"

#include <gtest/gtest.h>

#include "common/runtime/logger/Logger.h"
#include "dal/SystemInformation.h"
#include "msgl/Encoding.h"

namespace plugin::dal {
namespace {

class Deps final : public model::AssetDalDependencies {
 public:
  std::unique_ptr<model::ConfigDal> GetConfigDal() override { return nullptr; }
  std::unique_ptr<model::ConfigService> GetConfigService() override { return nullptr; }
  std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() override { return json::GetDeserializerJSON(); }
  std::unique_ptr<json::SerializerJSON> GetSerializerJSON() override { return json::GetSerializerJSON(); }
  std::shared_ptr<clar::ServiceInit> GetServiceInit() override { return nullptr; }
  std::shared_ptr<env::FactoryEnv> GetEnv() override { return nullptr; }
  std::shared_ptr<procParser::Parser> GetParser() override { return nullptr; }
  std::shared_ptr<const env::FileSystem> GetFileSystem() override {
    return std::make_shared<env::RootedFileSystem>(std::string(ASSET_TEST_FIXTURES) + "/sysinfo/dell-r6515",
                                                   env::GetFileSystem());
  }
};

std::shared_ptr<logger::Log> QuietLog() {
  logger::Config config;
  config.Name = "asset-dal-test";
  config.destination = logger::Destinations::Discard();
  return logger::Update(config).value;
}

TEST(AssetDal, EnvelopeIsCompleteWhenNoSectionIsCollected) {
  Deps deps;
  assetDalImpl dal(deps, QuietLog());
  auto [collection, err] = dal.GetAssetData(model::AssetContext{{"txn-1"}});
  ASSERT_TRUE(collection);
  EXPECT_FALSE(err);
  const auto& c = *collection;
  EXPECT_EQ(c.CreatedBy, "/agent/plugin/asset");
  EXPECT_EQ(c.Type, "assetCollection");
  EXPECT_EQ(c.Name, "asset");
  EXPECT_EQ(c.ResourceType, "Server");
  ASSERT_TRUE(c.RolesFeatures.has_value());
  EXPECT_TRUE(c.RolesFeatures->empty());
  EXPECT_TRUE(c.System && c.Os && c.RaidController && c.Power && c.Bluetooth && c.Diagnostic);
  EXPECT_FALSE(c.Bios.has_value());
  EXPECT_TRUE(c.SubResourceType == "Physical" || c.SubResourceType == "Virtual");
  EXPECT_EQ(c.VirtualType, c.SubResourceType == "Virtual" ? "Guest" : "Physical");
  EXPECT_FALSE(c.CreateTimeUTC.IsZero());
  EXPECT_EQ(c.CreateTimeUTC.OffsetSeconds(), 0);
  // Init published the machine's identity for the collectors.
  EXPECT_EQ(CurrentSystemInformation()->HostName, "rack01");

  auto [body, encodeErr] = msgl::MarshalJSON(c);
  ASSERT_FALSE(encodeErr);
  for (const char* key :
       {"\"createdBy\": \"/agent/plugin/asset\"", "\"type\": \"assetCollection\"", "\"name\": \"asset\"",
        "\"resourceType\": \"Server\"", "\"rolesFeatures\": []", "\"system\": {", "\"os\": {", "\"raidController\": {",
        "\"power\": {", "\"bluetooth\": {", "\"diagnostic\": {", "\"subResourceType\": ", "\"virtualType\": "}) {
    EXPECT_NE(body.find(key), std::string::npos) << key << " in " << body;
  }
}

TEST(EndpointClassification, DetectorFirstThenTheThreeTexts) {
  struct Case {
    std::string name;
    bool hypervisor;
    std::string product, model, serial, want;
  };
  const Case cases[] = {
      {"detector", true, "", "", "", "Virtual"},
      {"vendor VMware", false, "VMware, Inc.", "", "", "Virtual"},
      {"vendor kvm", false, "QEMU KVM", "", "", "Virtual"},
      {"product Virtual Machine", false, "Microsoft Corporation", "Virtual Machine", "", "Virtual"},
      {"serial VMware-", false, "", "", "VMware-56 4d", "Virtual"},
      {"serial VMW exactly", false, "", "", "VMW", "Virtual"},
      {"lower-case serial", false, "", "", "vmware-56 4d", "Physical"},
      {"plain server", false, "Dell Inc.", "PowerEdge R6515", "7N62AI2", "Physical"},
      {"all empty (Arm)", false, "", "", "", "Physical"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsEndpointPhysicalOrVirtual(c.hypervisor, c.product, c.model, c.serial), c.want) << c.name;
  }
}

}  // namespace
}  // namespace plugin::dal
