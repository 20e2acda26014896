#pragma once

#include <memory>
#include <vector>

#include "common/runtime/logger/Log.h"
#include "dal/Collectors.h"
#include "model/AssetDal.h"

namespace plugin::services {

namespace asset = resourceModel::asset;

// The full-collection service: the ordered collection, then keyboards,
// mice, monitors and local users, each from its step of the collector
// table.
class assetServiceImpl final : public model::AssetService {
 public:
  assetServiceImpl(model::AssetServiceDependencies& deps, const dal::CollectorTable& collectors,
                   std::shared_ptr<logger::Log> log)
      : deps_(deps), collectors_(collectors), log_(std::move(log)) {}

  [[nodiscard]] Result<std::shared_ptr<asset::AssetCollection>> Process(const model::AssetContext& ctx) override;
  [[nodiscard]] Result<std::vector<asset::AssetAntiVirus>> ProcessAntivirusData() override;

 private:
  model::AssetServiceDependencies& deps_;
  dal::CollectorTable collectors_;
  std::shared_ptr<logger::Log> log_;
};

struct AssetServiceFactoryImpl {
  [[nodiscard]] static std::unique_ptr<model::AssetService> GetAssetService(model::AssetServiceDependencies& deps);
};

}  // namespace plugin::services
