#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/runtime/logger/Log.h"
#include "model/AssetDal.h"

namespace plugin::services {

namespace asset = resourceModel::asset;

// A collector of one peripheral or account list.
template <class T>
using ListCollector = std::function<Result<std::vector<T>>()>;

// The full-collection service: the ordered collection, then keyboards,
// mice, monitors and local users.
class assetServiceImpl final : public model::AssetService {
 public:
  struct Collectors {
    ListCollector<asset::Keyboard> keyboard;
    ListCollector<asset::Mouse> mouse;
    ListCollector<asset::Monitor> monitor;
    ListCollector<asset::User> user;
  };
  assetServiceImpl(model::AssetServiceDependencies& deps, Collectors collectors, std::shared_ptr<logger::Log> log)
      : deps_(deps), collectors_(std::move(collectors)), log_(std::move(log)) {}

  [[nodiscard]] Result<std::shared_ptr<asset::AssetCollection>> Process(const model::AssetContext& ctx) override;
  [[nodiscard]] Result<std::vector<asset::AssetAntiVirus>> ProcessAntivirusData() override;

 private:
  model::AssetServiceDependencies& deps_;
  Collectors collectors_;
  std::shared_ptr<logger::Log> log_;
};

struct AssetServiceFactoryImpl {
  [[nodiscard]] static std::unique_ptr<model::AssetService> GetAssetService(model::AssetServiceDependencies& deps);
};

}  // namespace plugin::services
