#pragma once

#include <memory>
#include <vector>

#include "common/runtime/logger/Log.h"
#include "dal/core/MachineContext.h"
#include "dal/keyboard/KeyboardDal.h"
#include "dal/monitor/MonitorDal.h"
#include "dal/mouse/MouseDal.h"
#include "dal/user/UserDal.h"
#include "model/AssetDal.h"

namespace plugin::services {

namespace asset = resourceModel::asset;

// A collector of one peripheral or account list; none yet gives nothing.
template <class T>
using ListCollector = Result<std::vector<T>> (*)(const dal::core::MachineContext&);

// The full-collection service: the ordered collection, then keyboards,
// mice, monitors and local users.
class assetServiceImpl final : public model::AssetService {
 public:
  struct Collectors {
    ListCollector<asset::Keyboard> keyboard = [](const dal::core::MachineContext& machine) {
      return dal::keyboard::KeyboardDalImpl().Info(machine);
    };
    ListCollector<asset::Mouse> mouse = [](const dal::core::MachineContext& machine) {
      return dal::mouse::MouseDalImpl().Info(machine);
    };
    ListCollector<asset::Monitor> monitor = &dal::monitor::Info;
    ListCollector<asset::User> user = &dal::user::Info;
  };
  assetServiceImpl(model::AssetServiceDependencies& deps, Collectors collectors, std::shared_ptr<logger::Log> log)
      : deps_(deps), collectors_(collectors), log_(std::move(log)) {}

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
