#include "model/AssetPluginConfig.h"

#include "common/format/Formatter.h"

namespace plugin::model {

Error AssetPluginConfig::DecodeJson(const json::Value& value) {
  if (value.is_null()) {
    return nullptr;
  }
  if (!value.is_object()) {
    return Errorf("json: cannot unmarshal %s into value of type AssetPluginConfig", json::KindName(value));
  }
  json::ObjectReader reader(value);
  if (const json::Value* paths = reader.Find("pluginPath"); paths != nullptr && !paths->is_null()) {
    if (!paths->is_object()) {
      reader.SetError(
          Errorf("json: cannot unmarshal %s into field pluginPath of type AssetPluginPath", json::KindName(*paths)));
    } else {
      json::ObjectReader pathReader(*paths);
      pathReader.Read("assetCollection", PluginPath.AssetCollection);
      pathReader.Read("service", PluginPath.Service);
      pathReader.Read("network", PluginPath.Network);
      pathReader.Read("user", PluginPath.User);
      pathReader.Read("userDetails", PluginPath.UserDetails);
      pathReader.Read("drive", PluginPath.Drive);
      pathReader.Read("installedSoftware", PluginPath.InstalledSoftware);
      pathReader.Read("configuration", PluginPath.Configuration);
      pathReader.Read("share", PluginPath.Share);
      reader.SetError(pathReader.Err());
    }
  }
  reader.Read("urlSuffix", URLSuffix);
  reader.Read("loadUserHive", LoadUserHive);
  // The level reader takes any value and never fails.
  if (const json::Value* level = reader.Find("logLevel"); level != nullptr) {
    LogLevel = logger::LevelFromJson(level->dump());
  }
  reader.Read("maxLogFileSizeInMB", MaxLogFileSizeInMB);
  reader.Read("oldLogFileToKeep", OldLogFileToKeep);
  reader.Read("minIntervalToInvokeFullAsset", MinIntervalToInvokeFullAsset);
  reader.Read("enableWaitForFullAssetData", EnableWaitForFullAssetData);
  reader.Read("validateChecksumForFullAsset", ValidateChecksumForFullAsset);
  reader.Read("ignoreSoftwares", IgnoreSoftwares);
  return reader.Err();
}

std::string StatusPathFor(const std::string& configPath) {
  if (configPath.empty()) {
    return std::string(kStatusFileName);
  }
  std::string path = configPath;
  const std::size_t at = path.find(kConfigFileName);
  if (at != std::string::npos) {
    path.replace(at, kConfigFileName.size(), kStatusFileName);
  }
  return path;
}

}  // namespace plugin::model
