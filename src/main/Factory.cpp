/*
 * Builds the parts of a run on request. A run starts with the asset listener, which receives this
 * factory and can ask it for further parts. The handler, the config and asset services and their
 * data layers are likewise given *this, so they can draw their own dependencies from the same
 * object. Nothing that is built is kept here.
 */
#include "main/Factory.h"

#include "common/clar/ServiceInit.h"
#include "common/plugin/protocol/http/ServerHTTP.h"
#include "dal/AssetDalImpl.h"
#include "dal/ConfigDal.h"
#include "msgl/AssetListener.h"
#include "msgl/ProcessAsset.h"
#include "services/AssetService.h"
#include "services/CategoryServiceImpl.h"
#include "services/ConfigServiceImpl.h"

namespace plugin::main {

std::shared_ptr<clar::ServiceInit> factory::GetServiceInit() {
  // The clar:: qualifier is needed: the bare name would find this member first and call itself
  // without end.
  return clar::GetServiceInit();
}
std::shared_ptr<Reader> factory::GetReader() {
  return StandardInput();
}
std::shared_ptr<Writer> factory::GetWriter() {
  return StandardOutput();
}

std::unique_ptr<protocol::Server> factory::GetServer(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer) {
  return protocol::http::ServerHTTPFactory::GetServer(std::move(reader), std::move(writer));
}

std::shared_ptr<model::Handler> factory::GetHandler(std::shared_ptr<const model::AssetPluginConfig> config) {
  return msgl::ProcessAssetFactoryImpl::GetHandler(*this, std::move(config));
}

std::unique_ptr<model::ConfigService> factory::GetConfigService() {
  return services::ConfigServiceFactoryImpl::GetConfigService(*this);
}

std::unique_ptr<model::ConfigDal> factory::GetConfigDal() {
  return dal::ConfigDalFactoryImpl::GetConfigDal(*this);
}
std::unique_ptr<json::SerializerJSON> factory::GetSerializerJSON() {
  return json::GetSerializerJSON();
}
std::unique_ptr<json::DeserializerJSON> factory::GetDeserializerJSON() {
  return json::GetDeserializerJSON();
}

std::unique_ptr<model::AssetService> factory::GetAssetService() {
  return services::AssetServiceFactoryImpl::GetAssetService(*this);
}
// The configuration is part of the interface but is not used here; the service is given only a
// machine context.
std::unique_ptr<model::Service> factory::GetService(const std::shared_ptr<const model::AssetPluginConfig>& /*config*/) {
  return services::GetService(GetMachineContext());
}
std::unique_ptr<model::AssetDal> factory::GetAssetDal() {
  return dal::AssetDalFactoryImpl::GetAssetDal(*this);
}
std::shared_ptr<const dal::core::MachineContext> factory::GetMachineContext() {
  // The source is called again on every request, so two callers share a context only when the
  // source itself returns the same one.
  return machine_();
}

std::unique_ptr<model::AssetListener> factory::GetAssetListener(const std::string& logFilePath) {
  return msgl::AssetListenerFactory::GetAssetListener(*this, logFilePath);
}

}  // namespace plugin::main
