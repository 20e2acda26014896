#pragma once

// The category service behind the single-category routes. Each list comes
// from one step of the collector table (the full run's drives, services,
// shares and users, and the routes' own), run against the run's machine
// context; a category whose collector is missing answers an empty list.

#include <memory>
#include <vector>

#include "common/runtime/logger/Log.h"
#include "dal/Collectors.h"
#include "model/CategoryService.h"

namespace plugin::services {

namespace asset = resourceModel::asset;

class ServiceImpl final : public model::Service {
 public:
  ServiceImpl(const dal::CollectorTable& collectors, std::shared_ptr<const dal::core::MachineContext> machine,
              std::shared_ptr<logger::Log> log)
      : collectors_(collectors), machine_(std::move(machine)), log_(std::move(log)) {}

  [[nodiscard]] Result<std::vector<asset::AssetDrive>> Drives() override;
  [[nodiscard]] Result<std::vector<asset::InstalledSoftware>> InstalledSoftware() override;
  [[nodiscard]] Result<std::vector<asset::AssetNetwork>> Network() override;
  [[nodiscard]] Result<std::vector<asset::Service>> Services() override;
  [[nodiscard]] Result<std::vector<asset::Share>> Shares() override;
  [[nodiscard]] Result<std::vector<resourceModel::useraccount::Info>> UserDetails() override;
  [[nodiscard]] Result<std::vector<asset::User>> Users() override;

 private:
  dal::CollectorTable collectors_;
  std::shared_ptr<const dal::core::MachineContext> machine_;
  std::shared_ptr<logger::Log> log_;
};

// The category service of the shipped program, reading `machine`.
[[nodiscard]] std::unique_ptr<model::Service> GetService(std::shared_ptr<const dal::core::MachineContext> machine);

}  // namespace plugin::services
