#pragma once

// The dependencies a collector facade needs to run a full inventory over a
// test machine: its machine context and the JSON readers and writers;
// nothing of the configuration.

#include <memory>
#include <utility>

#include "common/json/SerializerJSON.h"
#include "model/AssetDal.h"

namespace testsupport {

class InventoryDeps final : public plugin::model::AssetDalDependencies {
 public:
  explicit InventoryDeps(std::shared_ptr<const plugin::dal::core::MachineContext> machine)
      : machine_(std::move(machine)) {}
  std::unique_ptr<plugin::model::ConfigDal> GetConfigDal() override { return nullptr; }
  std::unique_ptr<plugin::model::ConfigService> GetConfigService() override { return nullptr; }
  std::unique_ptr<plugin::json::DeserializerJSON> GetDeserializerJSON() override {
    return plugin::json::GetDeserializerJSON();
  }
  std::unique_ptr<plugin::json::SerializerJSON> GetSerializerJSON() override {
    return plugin::json::GetSerializerJSON();
  }
  std::shared_ptr<plugin::clar::ServiceInit> GetServiceInit() override { return nullptr; }
  std::shared_ptr<const plugin::dal::core::MachineContext> GetMachineContext() override { return machine_; }

 private:
  std::shared_ptr<const plugin::dal::core::MachineContext> machine_;
};

}  // namespace testsupport
