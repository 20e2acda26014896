#pragma once

// The category service behind the single-category routes. Each list comes
// from one collector run against the run's machine context; a category
// whose collector is missing answers an empty list.

#include <functional>
#include <memory>
#include <vector>

#include "common/runtime/logger/Log.h"
#include "dal/core/MachineContext.h"
#include "dal/core/TimeBoxedCall.h"
#include "dal/core/TimeBoxes.h"
#include "model/AssetPluginConfig.h"
#include "model/Service.h"

namespace plugin::services {

namespace asset = resourceModel::asset;

template <class T>
using CategoryCollector = std::function<Result<std::vector<T>>(const dal::core::MachineContext&)>;

class ServiceImpl final : public model::Service {
 public:
  struct Collectors {
    CategoryCollector<asset::Service> service;
    CategoryCollector<asset::User> user;
    CategoryCollector<resourceModel::useraccount::Info> userAccount;
    CategoryCollector<asset::AssetDrive> drive;
    CategoryCollector<asset::InstalledSoftware> installedSoftware;
    CategoryCollector<asset::AssetNetwork> network;
    CategoryCollector<asset::Share> share;
  };

  ServiceImpl(Collectors collectors, std::shared_ptr<const dal::core::MachineContext> machine,
              std::shared_ptr<logger::Log> log)
      : collectors_(std::move(collectors)), machine_(std::move(machine)), log_(std::move(log)) {}

  [[nodiscard]] Result<std::vector<asset::AssetDrive>> Drives() override;
  [[nodiscard]] Result<std::vector<asset::InstalledSoftware>> InstalledSoftware() override;
  [[nodiscard]] Result<std::vector<asset::AssetNetwork>> Network() override;
  [[nodiscard]] Result<std::vector<asset::Service>> Services() override;
  [[nodiscard]] Result<std::vector<asset::Share>> Shares() override;
  [[nodiscard]] Result<std::vector<resourceModel::useraccount::Info>> UserDetails() override;
  [[nodiscard]] Result<std::vector<asset::User>> Users() override;

 private:
  template <class T>
  [[nodiscard]] Result<std::vector<T>> Run(const CategoryCollector<T>& collector) const;

  Collectors collectors_;
  std::shared_ptr<const dal::core::MachineContext> machine_;
  std::shared_ptr<logger::Log> log_;
};

// The network collector of the category routes: this system answers the
// network category only through the full inventory.
[[nodiscard]] Result<std::vector<asset::AssetNetwork>> NetworkNotImplemented(const dal::core::MachineContext& machine);

// `collector` run under `box` on a worker of its own (see RunTimeBoxed), for
// a category collector that runs commands and has no time limit of its
// own: a hung command must not keep the answer from going out.
template <class T>
[[nodiscard]] CategoryCollector<T> TimeLimited(const dal::core::TimeBox& box,
                                               std::shared_ptr<const dal::core::MachineContext> machine,
                                               Result<std::vector<T>> (*collector)(const dal::core::MachineContext&)) {
  return [box, machine = std::move(machine), collector](const dal::core::MachineContext& /*run*/) {
    return dal::core::RunTimeBoxed(box, machine, collector);
  };
}

// The category service of the shipped program for `config`. The drive and
// service collectors run under the limits of `boxes` (the full run's).
[[nodiscard]] std::unique_ptr<model::Service> GetService(const std::shared_ptr<const model::AssetPluginConfig>& config,
                                                         std::shared_ptr<const dal::core::MachineContext> machine,
                                                         const dal::core::TimeBoxTable& boxes = dal::core::TimeBoxes);

}  // namespace plugin::services
