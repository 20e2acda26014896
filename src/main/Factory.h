/*
 * Declares the object that wires a run together, from the listener down to the machine context.
 * One override here can answer several interfaces at once: GetMachineContext, for example, is pure
 * virtual in both the asset service and the asset collector dependencies. Because the class
 * derives from each interface, *this can be passed wherever one of them is expected.
 */
#pragma once

#include <memory>

#include "model/AssetDal.h"
#include "model/ConfigService.h"
#include "model/Handler.h"

namespace plugin::main {

// The one dependency factory: it implements every dependency interface and
// hands itself to the components it builds. Its only state is where the
// machine context of a run comes from.
class factory final : public model::HandlerDependencies,
                      public model::AssetServiceDependencies,
                      public model::AssetDalDependencies,
                      public model::ConfigServiceDependencies,
                      public model::ConfigDalDependencies {
 public:
  // Only stores the source; no context is requested until GetMachineContext is called.
  explicit factory(dal::core::MachineSource machine) : machine_(std::move(machine)) {}

  [[nodiscard]] std::shared_ptr<clar::ServiceInit> GetServiceInit() override;
  [[nodiscard]] std::shared_ptr<Reader> GetReader() override;
  [[nodiscard]] std::shared_ptr<Writer> GetWriter() override;
  [[nodiscard]] std::unique_ptr<protocol::Server> GetServer(std::shared_ptr<Reader> reader,
                                                            std::shared_ptr<Writer> writer) override;
  [[nodiscard]] std::shared_ptr<model::Handler> GetHandler(
      std::shared_ptr<const model::AssetPluginConfig> config) override;
  [[nodiscard]] std::unique_ptr<model::ConfigService> GetConfigService() override;
  [[nodiscard]] std::unique_ptr<model::ConfigDal> GetConfigDal() override;
  [[nodiscard]] std::unique_ptr<json::SerializerJSON> GetSerializerJSON() override;
  [[nodiscard]] std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() override;
  [[nodiscard]] std::unique_ptr<model::AssetService> GetAssetService() override;
  [[nodiscard]] std::unique_ptr<model::Service> GetService(
      const std::shared_ptr<const model::AssetPluginConfig>& config) override;
  [[nodiscard]] std::unique_ptr<model::AssetDal> GetAssetDal() override;
  [[nodiscard]] std::shared_ptr<const dal::core::MachineContext> GetMachineContext() override;
  // Called on the concrete type at the start of a run, to get the listener from which the other
  // parts are reached.
  [[nodiscard]] std::unique_ptr<model::AssetListener> GetAssetListener(const std::string& logFilePath);

 private:
  // Moved in at construction and called once per GetMachineContext; whatever it refers to must
  // stay valid for as long as a context can be requested.
  dal::core::MachineSource machine_;
};

}  // namespace plugin::main
