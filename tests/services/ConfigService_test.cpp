/*
 * Checks how the plugin's configuration and status files are loaded, filled with defaults, kept
 * and written back, using the real service on files in a temporary folder. `Deps` hands the
 * service its parts and carries the configuration path as a program argument. A loaded
 * configuration is kept for the whole process, so the fixture forgets it around each test, and a
 * test that loads several texts has to forget it between them. The typed configuration falls back
 * to defaults when its file can't be used, whereas the raw maps report the error with an empty or
 * null map.
 */
#include <gtest/gtest.h>

#include "common/clar/ServiceInit.h"
#include "common/exception/Exception.h"
#include "dal/ConfigDal.h"
#include "services/ConfigServiceImpl.h"
#include "support/TestSupport.h"

namespace plugin::services {
namespace {

// Real file accessor and JSON service over a configuration path in a
// temporary folder.
class Deps final : public model::ConfigServiceDependencies, public model::ConfigDalDependencies {
 public:
  explicit Deps(std::string configPath) : init_(std::make_shared<clar::serviceInit>()) {
    init_->SetupOsArgs("asset_agent_plugin_cfg.json", "x.log", {"prog", std::move(configPath)}, 1, 2);
  }
  std::shared_ptr<clar::ServiceInit> GetServiceInit() override { return init_; }
  std::unique_ptr<json::SerializerJSON> GetSerializerJSON() override { return json::GetSerializerJSON(); }
  std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() override { return json::GetDeserializerJSON(); }
  // Passes itself on as the data layer's dependencies, which is why the class implements both
  // interfaces.
  std::unique_ptr<model::ConfigDal> GetConfigDal() override { return dal::ConfigDalFactoryImpl::GetConfigDal(*this); }

 private:
  std::shared_ptr<clar::ServiceInit> init_;
};

class ConfigServiceTest : public ::testing::Test {
 protected:
  // Without this, a test would be given the configuration that an earlier test in the same process
  // had loaded, whatever its own file says.
  void SetUp() override { ForgetLoadedConfig(); }
  void TearDown() override { ForgetLoadedConfig(); }

  std::string ConfigPath() const { return dir_.File("asset_agent_plugin_cfg.json"); }
  std::string StatusPath() const { return dir_.File("asset_agent_plugin_status.json"); }
  void WriteConfig(const std::string& text) const { testsupport::WriteFile(ConfigPath(), text); }

  // Builds new dependencies and a new service on each call, so anything two calls have in common
  // can only come from state kept for the process.
  Result<std::shared_ptr<const model::AssetPluginConfig>> Load() {
    Deps deps(ConfigPath());
    return ConfigServiceFactoryImpl::GetConfigService(deps)->GetAssetPluginConfig();
  }

  testsupport::TempDir dir_;
};

TEST_F(ConfigServiceTest, MissingFileGivesDefaultsAndTheWrappedError) {
  auto [config, err] = Load();
  // The configuration comes along even though the load failed; the checks below read through this
  // pointer, so a null has to end the test here.
  ASSERT_TRUE(config);
  EXPECT_EQ(exception::CodeOf(err), "ErrAssetPluginConfig");
  const auto* ex = err.As<exception::Exception>();
  ASSERT_NE(ex, nullptr);
  // The outer error says that the configuration failed, the inner one why. Callers that want to
  // tell a missing file from a broken one have to look at the inner code.
  EXPECT_EQ(exception::CodeOf(ex->GetInnerError()), "JSONFileNotFound");
  EXPECT_EQ(config->PluginPath.AssetCollection, "/asset");
  EXPECT_EQ(config->PluginPath.Configuration, "/asset/configuration");
  EXPECT_EQ(config->PluginPath.Drive, "");
  EXPECT_EQ(config->URLSuffix, (std::map<std::string, std::string>{{"assetCollection", "/asset"}}));
  EXPECT_FALSE(config->ValidateChecksumForFullAsset);
  EXPECT_EQ(config->MinIntervalToInvokeFullAsset, 0);
  EXPECT_TRUE(config->LogLevel.name.empty()) << "an unset level lets the logger use its default";
}

TEST_F(ConfigServiceTest, PartialFileKeepsDefaultsOfWhatItLeavesOut) {
  // LOGLEVEL shows that key case doesn't matter, and the key named unknown that extra members are
  // skipped without an error.
  WriteConfig(R"({"pluginPath": {"drive": "/asset/drive"}, "urlSuffix": {"assetDrive": "/b/drive"},
                  "LOGLEVEL": "debug", "maxLogFileSizeInMB": 3, "oldLogFileToKeep": 2,
                  "minIntervalToInvokeFullAsset": 60, "validateChecksumForFullAsset": true,
                  "ignoreSoftwares": ["a", "b"], "unknown": {"x": 1}})");
  auto [config, err] = Load();
  ASSERT_FALSE(err) << err.Detailed();
  EXPECT_EQ(config->PluginPath.Drive, "/asset/drive");
  // The file's pluginPath object names only the drive. It is merged into the defaults member by
  // member and doesn't replace them as a whole; the same goes for urlSuffix below.
  EXPECT_EQ(config->PluginPath.AssetCollection, "/asset");
  EXPECT_EQ(config->PluginPath.Configuration, "/asset/configuration");
  EXPECT_EQ(config->URLSuffix.at("assetCollection"), "/asset");
  EXPECT_EQ(config->URLSuffix.at("assetDrive"), "/b/drive");
  EXPECT_EQ(config->LogLevel, logger::Levels::Debug());
  EXPECT_EQ(config->MaxLogFileSizeInMB, 3);
  EXPECT_EQ(config->OldLogFileToKeep, 2);
  EXPECT_EQ(config->MinIntervalToInvokeFullAsset, 60);
  EXPECT_TRUE(config->ValidateChecksumForFullAsset);
  EXPECT_EQ(config->IgnoreSoftwares, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ConfigServiceTest, KeysDecodeInInputOrderAndTheLevelFromItsText) {
  // The initial values are what a file without any settings gives, so each case names only the
  // fields its text changes.
  struct Want {
    std::string configuration = "/asset/configuration";
    std::string drive{};
    logger::LogLevel level{};
    std::int64_t interval = 0;
    std::map<std::string, std::string> urlSuffix{{"assetCollection", "/asset"}};
  };
  struct Case {
    std::string json;
    Want want;
  };
  // Repeated keys, also those that differ only in case, are applied in the order of the text.
  // Objects add up, so /c2 from the first pluginPath and /d from the second both stay, while for
  // plain values the last one wins: 5 and then 7 gives 7.
  const Case cases[] = {
      {R"({"pluginPath": {"configuration": "/c2"}, "PluginPath": {"drive": "/d"}})",
       {.configuration = "/c2", .drive = "/d"}},
      {R"({"pluginPath": {"drive": "/d1", "Drive": "/d2"}, "pluginPath": {"configuration": "/c"}})",
       {.configuration = "/c", .drive = "/d2"}},
      {R"({"logLevel": "DEBUG", "LogLevel": "error"})", {.level = logger::Levels::Error()}},
      {R"({"logLevel": "\u004fFF"})", {.level = logger::Levels::Info()}},
      {R"({"logLevel": "OFF"})", {.level = logger::Levels::Off()}},
      {R"({"minIntervalToInvokeFullAsset": 5, "MinIntervalToInvokeFullAsset": 7})", {.interval = 7}},
      {R"({"urlSuffix": {"assetDrive": "/d"}, "URLSuffix": {"assetShare": "/s"}})",
       {.urlSuffix = {{"assetCollection", "/asset"}, {"assetDrive", "/d"}, {"assetShare", "/s"}}}},
  };
  for (const auto& c : cases) {
    // Needed in the loop as well, since SetUp runs once per test and the second case would
    // otherwise get the first case's configuration.
    ForgetLoadedConfig();
    WriteConfig(c.json);
    auto [config, err] = Load();
    ASSERT_FALSE(err) << c.json << ": " << err.Detailed();
    EXPECT_EQ(config->PluginPath.Configuration, c.want.configuration) << c.json;
    EXPECT_EQ(config->PluginPath.Drive, c.want.drive) << c.json;
    EXPECT_EQ(config->PluginPath.AssetCollection, "/asset") << c.json;
    EXPECT_EQ(config->LogLevel, c.want.level) << c.json;
    EXPECT_EQ(config->MinIntervalToInvokeFullAsset, c.want.interval) << c.json;
    EXPECT_EQ(config->URLSuffix, c.want.urlSuffix) << c.json;
  }
}

TEST_F(ConfigServiceTest, UnreadableFilesFallBackToEveryDefault) {
  // One bad member spoils the whole file. In the first text the interval is a string, and the
  // valid path /x next to it is dropped too, leaving /asset.
  const std::string cases[] = {
      R"({"minIntervalToInvokeFullAsset": "60", "pluginPath": {"assetCollection": "/x"}})",
      R"({"pluginPath": {"assetCollection": 5}})",
      "[1, 2]",
      "not json",
      "",
      R"("just a string")",
  };
  for (const auto& text : cases) {
    ForgetLoadedConfig();
    WriteConfig(text);
    auto [config, err] = Load();
    EXPECT_EQ(exception::CodeOf(err), "ErrAssetPluginConfig") << text;
    EXPECT_EQ(config->PluginPath.AssetCollection, "/asset") << text;
    EXPECT_EQ(config->MinIntervalToInvokeFullAsset, 0) << text;
    // A failed load must not write defaults over a file that its owner may still want to repair.
    EXPECT_EQ(testsupport::ReadFile(ConfigPath()), text) << "the file is left as it is";
  }
}

TEST_F(ConfigServiceTest, ConfigurationIsLoadedOncePerProcess) {
  WriteConfig(R"({"minIntervalToInvokeFullAsset": 5})");
  auto first = Load();
  WriteConfig(R"({"minIntervalToInvokeFullAsset": 9})");
  auto second = Load();
  // Compares the pointers, not only the contents: both calls share one object, and the 9 written
  // in between is never seen.
  EXPECT_EQ(first.value.get(), second.value.get());
  EXPECT_EQ(second.value->MinIntervalToInvokeFullAsset, 5);
}

TEST_F(ConfigServiceTest, StatusMapRoundTripKeepsValuesAndUnknownKeys) {
  Deps deps(ConfigPath());
  auto service = ConfigServiceFactoryImpl::GetConfigService(deps);
  auto [missing, missingErr] = service->GetAssetPluginStatusMap();
  EXPECT_EQ(exception::CodeOf(missingErr), "JSONFileNotFound");
  // The map that comes with the error is an empty object, so a first run can fill it and write it
  // back, as the next lines do.
  EXPECT_TRUE(missing.is_object() && missing.empty());

  missing["fullAssetMD5"] = "d751713988987e9331980363e24189ce";
  ASSERT_FALSE(service->SetAssetPluginStatusMap(missing));
  EXPECT_EQ(testsupport::ReadFile(StatusPath()), "{\n   \"fullAssetMD5\": \"d751713988987e9331980363e24189ce\"\n}\n");

  testsupport::WriteFile(StatusPath(), R"({"n": 300, "f": 0.5, "keep": {"deep": [1, "<x>"]}})");
  auto [map, err] = service->GetAssetPluginStatusMap();
  ASSERT_FALSE(err) << err.Detailed();
  ASSERT_FALSE(service->SetAssetPluginStatusMap(map));
  EXPECT_EQ(testsupport::ReadFile(StatusPath()),
            "{\n   \"f\": 0.5,\n   \"keep\": {\n      \"deep\": [\n         1,\n         \"\\u003cx\\u003e\"\n      ]\n"
            "   },\n   \"n\": 300\n}\n");
}

// A file cut off in the middle gives the same empty map as a missing one; only the error code
// tells the two apart.
TEST_F(ConfigServiceTest, BrokenStatusFileReadsAsEmptyMapWithError) {
  testsupport::WriteFile(StatusPath(), R"({"fullAssetMD5": )");
  Deps deps(ConfigPath());
  auto [map, err] = ConfigServiceFactoryImpl::GetConfigService(deps)->GetAssetPluginStatusMap();
  EXPECT_EQ(exception::CodeOf(err), "JSONFailedToDeserialize");
  EXPECT_TRUE(map.is_object() && map.empty());
}

TEST_F(ConfigServiceTest, ConfigurationMapNeedsTheFile) {
  Deps deps(ConfigPath());
  auto service = ConfigServiceFactoryImpl::GetConfigService(deps);
  auto [none, err] = service->GetAssetPluginConfMap();
  // Unlike the status map, a missing configuration gives a null pointer, so callers must check it
  // before use.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(exception::CodeOf(err), "JSONFileNotFound");
  // The same service reads the file now, so the earlier failure wasn't remembered.
  WriteConfig(R"({"logLevel": "INFO", "maxLogFileSizeInMB": 300})");
  auto [map, readErr] = service->GetAssetPluginConfMap();
  ASSERT_TRUE(map);
  (*map)["minIntervalToInvokeFullAsset"] = 0.5;
  // The raw map is written as it stands: defaults such as pluginPath aren't added to the file.
  ASSERT_FALSE(service->SetAssetPluginMap(*map));
  EXPECT_EQ(
      testsupport::ReadFile(ConfigPath()),
      "{\n   \"logLevel\": \"INFO\",\n   \"maxLogFileSizeInMB\": 300,\n   \"minIntervalToInvokeFullAsset\": 0.5\n}\n");
}

TEST(StatusPathFor, SitsBesideTheConfiguration) {
  struct Case {
    std::string config;
    std::string status;
  };
  // Only the usual configuration file name is swapped for the status name, with the folder kept. A
  // path with another file name comes back unchanged, and an empty path gives the bare status
  // name.
  const Case cases[] = {
      {"asset_agent_plugin_cfg.json", "asset_agent_plugin_status.json"},
      {"/etc/agent/asset_agent_plugin_cfg.json", "/etc/agent/asset_agent_plugin_status.json"},
      {"/etc/agent/other.json", "/etc/agent/other.json"},
      {"", "asset_agent_plugin_status.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::StatusPathFor(c.config), c.status) << c.config;
  }
}

}  // namespace
}  // namespace plugin::services
