#include "model/AssetPluginConfig.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/format/Formatter.h"

namespace plugin::model {

namespace {

// One key of an object and how its raw value is decoded.
struct KeyReader {
  std::string_view key;
  std::function<Error(std::string_view key, std::string_view raw)> read;
};

// Decodes the members of an object key by key in input order, each into the
// field its key matches (exactly, else without regard to letter case), so a
// later key decodes over an earlier one. Returns the first error; the
// remaining keys are still read.
Error ReadMembers(std::string_view raw, std::span<const KeyReader> readers) {
  std::vector<std::string_view> keys;
  keys.reserve(readers.size());
  for (const KeyReader& reader : readers) {
    keys.push_back(reader.key);
  }
  Error first;
  for (const json::RawMember& member : json::RawMembers(raw)) {
    const std::optional<std::size_t> index = json::MatchKey(member.key, keys);
    if (!index) {
      continue;
    }
    Error err = readers[*index].read(readers[*index].key, member.raw);
    if (err && !first) {
      first = std::move(err);
    }
  }
  return first;
}

template <class T>
KeyReader Typed(std::string_view key, T& field) {
  return {key, [&field](std::string_view name, std::string_view raw) {
            return json::ReadValue(name, json::ParseRaw(raw), field);
          }};
}

Error ReadPluginPath(std::string_view raw, AssetPluginPath& paths) {
  const std::string_view kind = json::RawKindName(raw);
  if (kind == "null") {
    return nullptr;
  }
  if (kind != "object") {
    return Errorf("json: cannot unmarshal %s into field pluginPath of type AssetPluginPath", kind);
  }
  const KeyReader readers[] = {
      Typed("assetCollection", paths.AssetCollection),
      Typed("service", paths.Service),
      Typed("network", paths.Network),
      Typed("user", paths.User),
      Typed("userDetails", paths.UserDetails),
      Typed("drive", paths.Drive),
      Typed("installedSoftware", paths.InstalledSoftware),
      Typed("configuration", paths.Configuration),
      Typed("share", paths.Share),
  };
  return ReadMembers(raw, readers);
}

}  // namespace

Error AssetPluginConfig::DecodeJson(const json::Value& value) {
  return DecodeJsonText(value, json::ValueText(value));
}

Error AssetPluginConfig::DecodeJsonText(const json::Value& value, std::string_view text) {
  if (value.is_null()) {
    return nullptr;
  }
  if (!value.is_object()) {
    return Errorf("json: cannot unmarshal %s into value of type AssetPluginConfig", json::KindName(value));
  }
  const KeyReader readers[] = {
      {"pluginPath", [this](std::string_view, std::string_view raw) { return ReadPluginPath(raw, PluginPath); }},
      Typed("urlSuffix", URLSuffix),
      Typed("loadUserHive", LoadUserHive),
      // The level is read from the value's text as written and never fails.
      {"logLevel",
       [this](std::string_view, std::string_view raw) {
         LogLevel = logger::LevelFromJson(raw);
         return Error();
       }},
      Typed("maxLogFileSizeInMB", MaxLogFileSizeInMB),
      Typed("oldLogFileToKeep", OldLogFileToKeep),
      Typed("minIntervalToInvokeFullAsset", MinIntervalToInvokeFullAsset),
      Typed("enableWaitForFullAssetData", EnableWaitForFullAssetData),
      Typed("validateChecksumForFullAsset", ValidateChecksumForFullAsset),
      Typed("ignoreSoftwares", IgnoreSoftwares),
  };
  return ReadMembers(text, readers);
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

std::vector<std::string> DataFiles(const std::string& configPath) {
  return {configPath, StatusPathFor(configPath)};
}

}  // namespace plugin::model
