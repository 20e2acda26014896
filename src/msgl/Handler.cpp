#include "msgl/Handler.h"

#include "common/runtime/logger/Logger.h"

namespace plugin::msgl {

namespace {

// The routes whose collectors are not built yet answer through the normal
// error path.
model::HandleResult NotImplemented() {
  return {nullptr, MakeError("ErrNotImplemented")};
}

}  // namespace

model::HandleResult processAsset::HandleAsset(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleConfig(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleDrive(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleNetwork(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleService(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleShare(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleSoftware(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleUser(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleUserDetails(model::Request& /*request*/) {
  return NotImplemented();
}

std::shared_ptr<model::Handler> ProcessAssetFactoryImpl::GetHandler(
    model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config) {
  return std::make_shared<processAsset>(deps, std::move(config), logger::Get());
}

}  // namespace plugin::msgl
