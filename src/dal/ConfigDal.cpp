/*
 * Moves the plugin's configuration and status between JSON files and memory, through the
 * serializer and deserializer that the dependencies supply. The path is asked for anew on each
 * call and not kept here. Every file result passes through NoteRefusal, which logs refusals and
 * hands the error back unchanged.
 */
#include "dal/ConfigDal.h"

#include "common/clar/ServiceInit.h"
#include "common/clar/TransactionId.h"
#include "common/pluginUtils/PluginFile.h"
#include "common/runtime/logger/Logger.h"

namespace plugin::dal {

std::string configDalImpl::MapConfigPath() const {
  std::string path = deps_.GetServiceInit()->GetConfigPath();
  return path.empty() ? std::string(model::kConfigFileName) : path;
}

std::string configDalImpl::StatusPath() const {
  return model::StatusPathFor(deps_.GetServiceInit()->GetConfigPath());
}

Result<std::shared_ptr<model::AssetPluginConfig>> configDalImpl::GetAssetPluginConf() {
  auto config = std::make_shared<model::AssetPluginConfig>();
  // Uses the configured path as it is, without the default name that MapConfigPath falls back to.
  // A failed read gives a null pointer, so a partly filled config never gets out.
  if (Error err =
          NoteRefusal(deps_.GetDeserializerJSON()->ReadFile(config.get(), deps_.GetServiceInit()->GetConfigPath()))) {
    return {nullptr, err};
  }
  return {config, nullptr};
}

Result<std::shared_ptr<model::GenericMap>> configDalImpl::GetAssetPluginConfMap() {
  auto map = std::make_shared<model::GenericMap>(model::GenericMap::object());
  json::MapDecodable target(*map);
  if (Error err = NoteRefusal(deps_.GetDeserializerJSON()->ReadFile(&target, MapConfigPath()))) {
    return {nullptr, err};
  }
  return {map, nullptr};
}

Result<model::GenericMap> configDalImpl::GetAssetPluginStatusMap() {
  model::GenericMap map = model::GenericMap::object();
  json::MapDecodable target(map);
  if (Error err = NoteRefusal(deps_.GetDeserializerJSON()->ReadFile(&target, StatusPath()))) {
    // A half-decoded map is not trusted: callers get an empty one.
    return {model::GenericMap::object(), err};
  }
  return {std::move(map), nullptr};
}

Error configDalImpl::SetAssetPluginMap(const model::GenericMap& map) {
  // Takes its path from MapConfigPath, as GetAssetPluginConfMap does, so a written map is read
  // back from the same file even when no path is set.
  return NoteRefusal(deps_.GetSerializerJSON()->WriteFile(MapConfigPath(), json::ValueEncodable(map)));
}

Error configDalImpl::SetAssetPluginStatusMap(const model::GenericMap& map) {
  return NoteRefusal(deps_.GetSerializerJSON()->WriteFile(StatusPath(), json::ValueEncodable(map)));
}

Error configDalImpl::NoteRefusal(Error err) const {
  // A refused file looks like any unwritable one to the callers; the log
  // says why, since it may be someone's attempt to misuse the plugin.
  if (IsRefusedFile(err)) {
    log_->Warn(clar::CurrentTransactionID(), "file refused ::, %v", err);
  }
  return err;
}

std::unique_ptr<model::ConfigDal> ConfigDalFactoryImpl::GetConfigDal(model::ConfigDalDependencies& deps) {
  return std::make_unique<configDalImpl>(deps, logger::Get());
}

}  // namespace plugin::dal
