#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/json/SerializerJSON.h"
#include "common/runtime/logger/LogTypes.h"

namespace plugin::model {

// The request path of each route.
struct AssetPluginPath {
  std::string AssetCollection;
  std::string Service;
  std::string Network;
  std::string User;
  std::string UserDetails;
  std::string Drive;
  std::string InstalledSoftware;
  std::string Configuration;
  std::string Share;
};

// The plugin configuration file's content.
struct AssetPluginConfig final : json::Decodable {
  AssetPluginPath PluginPath;
  std::map<std::string, std::string> URLSuffix;
  bool LoadUserHive = false;
  logger::LogLevel LogLevel;
  std::int64_t MaxLogFileSizeInMB = 0;
  std::int64_t OldLogFileToKeep = 0;
  std::int64_t MinIntervalToInvokeFullAsset = 0;  // minutes
  bool EnableWaitForFullAssetData = false;
  bool ValidateChecksumForFullAsset = false;
  std::vector<std::string> IgnoreSoftwares;

  [[nodiscard]] Error DecodeJson(const json::Value& value) override;
  [[nodiscard]] Error DecodeJsonText(const json::Value& value, std::string_view text) override;
};

// File names of the configuration and status files.
inline constexpr std::string_view kConfigFileName = "asset_agent_plugin_cfg.json";
inline constexpr std::string_view kStatusFileName = "asset_agent_plugin_status.json";

// The status file sits beside the configuration file: the first occurrence
// of the configuration file name in the path is replaced by the status file
// name; a path without it is used unchanged.
[[nodiscard]] std::string StatusPathFor(const std::string& configPath);

// The configuration and status files of a configuration path: the files
// the log must never be written into.
[[nodiscard]] std::vector<std::string> DataFiles(const std::string& configPath);

}  // namespace plugin::model
