#pragma once

// What the handlers need to decide whether an answer is worth sending: the
// normalised copies whose checksum ignores values that change on every run,
// the status-file updates, and the minimum-interval test of scheduled full
// inventories.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/exception/Error.h"
#include "common/format/Formatter.h"
#include "common/json/SerializerJSON.h"
#include "common/plugin/protocol/Protocol.h"
#include "common/runtime/logger/Log.h"
#include "common/timeutil/Time.h"
#include "model/CreatedBy.h"
#include "model/Handler.h"
#include "resourceModel/asset/AssetCollection.h"

namespace plugin::msgl {

namespace asset = resourceModel::asset;

// Status file keys.
inline constexpr std::string_view kFullAssetMD5Key = "fullAssetMD5";
inline constexpr std::string_view kLastAssetInvocationKey = "lastAssetInvocation";
inline constexpr std::string_view kNetworkMD5Key = "networkMD5";
inline constexpr std::string_view kSoftwareMD5Key = "softwareMD5";

using model::kCreatedBy;

// An unreadable status file is read once more after this wait: the agent may
// be replacing it just then.
inline constexpr std::chrono::milliseconds kStatusRetryWait{2000};

// How the handlers wait; tests replace it so they never sleep.
using SleepFunc = std::function<void(std::chrono::milliseconds)>;

// Writes a record's compact JSON into a log line, and only when the line is
// actually written: `log.Debug(txn, "x :: %v", CompactJSON{record})`.
struct CompactJSON {
  const json::Encodable& value;
};
void FormatValue(std::string& out, const CompactJSON& value, const FormatSpec& spec);

// Whether the status map holds `key` as a text equal to `md5`.
[[nodiscard]] bool StatusHoldsChecksum(const model::GenericMap& status, std::string_view key, const std::string& md5);

// Reads the status map through a new configuration service; on an error it
// waits and reads once more, keeping that map (empty at worst) and its error.
[[nodiscard]] Result<model::GenericMap> ReadStatusMapWithRetry(model::HandlerDependencies& deps,
                                                               const SleepFunc& sleep);

// Stores `md5` under `dataKey` in the status file, keeping the other keys.
// An unreadable file is retried once after a wait and then replaced by a
// map holding just what could be read. Returns the write error (logged).
[[nodiscard]] Error UpdateMD5InCfg(model::HandlerDependencies& deps, logger::Log& log, const SleepFunc& sleep,
                                   const std::string& md5, const std::string& dataKey);

// Adapters reduced to what identifies them: lease times and the single
// address texts cleared, sorted by product. Sorts the address lists of the
// given adapters in place, so the answer carries them sorted as well.
[[nodiscard]] std::vector<asset::AssetNetwork> processNetworkData(std::vector<asset::AssetNetwork>& networks,
                                                                  logger::Log& log);

// Packages as the checksum sees them: without the ignored names and without
// access times, sorted by name (equal names keep their order). A view over
// the given list, which must outlive it and is left as it is; it is written
// as one JSON array, one package copied at a time, so the list is never
// held twice.
class ProcessedSoftwares final : public json::Encodable {
 public:
  ProcessedSoftwares(const std::vector<asset::InstalledSoftware>& softwares,
                     const std::vector<std::string>& ignoreSoftwares);
  void EncodeJson(json::JsonWriter& writer) const override;
  [[nodiscard]] bool empty() const { return kept_.empty(); }
  [[nodiscard]] std::size_t size() const { return kept_.size(); }
  // The packages as written.
  [[nodiscard]] std::vector<asset::InstalledSoftware> Copies() const;

 private:
  // A package as written: its access time cleared.
  static asset::InstalledSoftware Processed(const asset::InstalledSoftware& software);

  std::vector<const asset::InstalledSoftware*> kept_;
};

// The packages as the checksum sees them, with that checksum logged at Info
// and the list at Debug.
[[nodiscard]] ProcessedSoftwares processInstalledSoftwares(const std::vector<asset::InstalledSoftware>& softwares,
                                                           const std::vector<std::string>& ignoreSoftwares,
                                                           logger::Log& log);

// A collection as the checksum sees it: a copy without the values that
// change between runs of an unchanged machine (times, free space, services,
// boot duration), its packages processed as above. The packages are not
// copied: they are read from `collection`, which must outlive this.
struct ProcessedAsset final : json::Encodable {
  ProcessedAsset(asset::AssetCollection copy, ProcessedSoftwares packages)
      : collection(std::move(copy)), softwares(std::move(packages)) {}

  asset::AssetCollection collection;  // the packages left out
  ProcessedSoftwares softwares;
  void EncodeJson(json::JsonWriter& writer) const override;
};

// The checksum form of `collection`. Only the adapters' address lists of
// `collection` change: they get sorted.
[[nodiscard]] ProcessedAsset processAssetData(asset::AssetCollection& collection,
                                              const std::vector<std::string>& ignoreSoftwares, logger::Log& log);

// Minutes from `since` to `now` (negative when `since` lies ahead), to the
// nanosecond; spans beyond the 64-bit nanosecond range are clamped to it.
[[nodiscard]] double ElapsedMinutes(const plugin::Time& since, const plugin::Time& now);

// Whether the minimum interval since the last full-inventory answer has
// passed. A missing or unreadable time counts as passed.
[[nodiscard]] bool shouldInvokeAsset(const model::GenericMap& status, const protocol::Request& request,
                                     std::int64_t minIntervalMinutes, const plugin::Time& now, logger::Log& log);

}  // namespace plugin::msgl
