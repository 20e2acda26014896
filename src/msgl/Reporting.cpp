/*
 * Decides whether collected data differs from what was last reported. Volatile values are cleared
 * and lists put in a fixed order, so equal machines give equal JSON and with it equal checksums;
 * packages are handled as a view of pointers to avoid a second full list. Checksums and the last
 * invocation time live in a status map that is read, changed and written as a whole. Failures lean
 * towards reporting: a missing or unreadable entry counts as no match or as an interval that has
 * passed.
 */
#include "msgl/Reporting.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "common/clar/TransactionId.h"
#include "msgl/Encoding.h"

namespace plugin::msgl {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerMinute = 60 * kNanosPerSecond;

// Anything but an object, such as null or an array, becomes an empty object, so a text key can be
// assigned to the result.
model::GenericMap AsObject(model::GenericMap map) {
  if (!map.is_object()) {
    return model::GenericMap::object();
  }
  return map;
}

}  // namespace

// An encoding failure puts its error text where the JSON would stand, so the log line is still
// written.
void FormatValue(std::string& out, const CompactJSON& value, const FormatSpec& /*spec*/) {
  auto [text, err] = resourceModel::Encode(value.value, json::WriterOptions{.escapeHtml = false, .indent = ""});
  if (err) {
    out += err.Text();
    return;
  }
  out += text;
}

// The type is tested before get_ref, which throws on a value that is not a string. A number or
// null under the key therefore counts as a different checksum.
bool StatusHoldsChecksum(const model::GenericMap& status, std::string_view key, const std::string& md5) {
  if (!status.is_object()) {
    return false;
  }
  const auto it = status.find(std::string(key));
  return it != status.end() && it->is_string() && it->get_ref<const std::string&>() == md5;
}

// A successful first read is passed on as it is, even if it is not an object; that is why the
// functions that look into the map test is_object themselves.
Result<model::GenericMap> ReadStatusMapWithRetry(model::HandlerDependencies& deps, const SleepFunc& sleep) {
  auto first = deps.GetConfigService()->GetAssetPluginStatusMap();
  if (!first.err) {
    return first;
  }
  sleep(kStatusRetryWait);
  auto second = deps.GetConfigService()->GetAssetPluginStatusMap();
  return {AsObject(std::move(second.value)), second.err};
}

// The read error is logged but not returned, so a caller learns only whether the write worked.
Error UpdateMD5InCfg(model::HandlerDependencies& deps, logger::Log& log, const SleepFunc& sleep, const std::string& md5,
                     const std::string& dataKey) {
  auto [status, readErr] = deps.GetConfigService()->GetAssetPluginStatusMap();
  if (readErr) {
    log.Error(clar::CurrentTransactionID(), "config update failed retry after 2 seconds", ",dataKey %v Error ::, %v",
              dataKey, readErr);
    sleep(kStatusRetryWait);
    // Whatever the second read gives is kept: an unreadable file is replaced.
    status = deps.GetConfigService()->GetAssetPluginStatusMap().value;
  }
  status = AsObject(std::move(status));
  // Only this entry changes, so the checksums of other routes and the last invocation time survive
  // the write.
  status[dataKey] = md5;
  Error writeErr = deps.GetConfigService()->SetAssetPluginStatusMap(status);
  if (writeErr) {
    log.Error(clar::CurrentTransactionID(), "config update failed", " Error ::, %v", writeErr);
  }
  return writeErr;
}

// Works on two lists: the given adapters only get their address lists sorted, while the copies
// also lose their volatile values and are put in order.
std::vector<asset::AssetNetwork> processNetworkData(std::vector<asset::AssetNetwork>& networks, logger::Log& log) {
  std::vector<asset::AssetNetwork> copies;
  copies.reserve(networks.size());
  for (asset::AssetNetwork& network : networks) {
    // Sorted before the copy is taken, so one sort serves both: {"b","a"} becomes {"a","b"} in the
    // answer and in the checksum form. Otherwise a mere change of order would look like a new
    // network.
    std::sort(network.IPv6List.begin(), network.IPv6List.end());
    std::sort(network.IPv4List.begin(), network.IPv4List.end());
    asset::AssetNetwork& copy = copies.emplace_back(network);
    copy.DhcpLeaseObtained = plugin::Time{};
    copy.DhcpLeaseExpires = plugin::Time{};
    copy.IPv4.clear();
    copy.IPv6.clear();
  }
  // The order in which adapters were found does not matter as long as their products differ;
  // adapters of the same product keep their given order.
  std::stable_sort(copies.begin(), copies.end(),
                   [](const asset::AssetNetwork& a, const asset::AssetNetwork& b) { return a.Product < b.Product; });
  const std::string txn = clar::CurrentTransactionID();
  log.Debug(txn, "tempNetworks data :: %v", CompactJSON{resourceModel::ListOf<asset::AssetNetwork>(copies)});
  log.Info(txn, "networksMD5:: %v", GetMD5OnData(copies));
  return copies;
}

// Stores addresses of elements of `softwares`, so that vector must not grow, shrink or be
// reordered while the view is in use. Names are ignored on an exact, case-sensitive match:
// packages C, A, B with B ignored give A, C.
ProcessedSoftwares::ProcessedSoftwares(const std::vector<asset::InstalledSoftware>& softwares,
                                       const std::vector<std::string>& ignoreSoftwares) {
  const std::unordered_set<std::string> ignored(ignoreSoftwares.begin(), ignoreSoftwares.end());
  kept_.reserve(softwares.size());
  for (const asset::InstalledSoftware& software : softwares) {
    if (ignored.count(software.Name) == 0) {
      kept_.push_back(&software);
    }
  }
  // Moves pointers only, so the packages themselves stay where they are.
  std::stable_sort(
      kept_.begin(), kept_.end(),
      [](const asset::InstalledSoftware* a, const asset::InstalledSoftware* b) { return a->Name < b->Name; });
}

asset::InstalledSoftware ProcessedSoftwares::Processed(const asset::InstalledSoftware& software) {
  asset::InstalledSoftware copy = software;
  copy.LastAccessDateTime = plugin::Time{};
  return copy;
}

// Each copy lives for one loop step, so memory grows with the largest package and not with the
// whole list.
void ProcessedSoftwares::EncodeJson(json::JsonWriter& writer) const {
  resourceModel::FieldWriter fields(writer);
  writer.BeginArray();
  for (const asset::InstalledSoftware* software : kept_) {
    fields.Write(Processed(*software));
  }
  writer.EndArray();
}

// Unlike the view, the result owns its packages and stays valid after the source list is gone.
std::vector<asset::InstalledSoftware> ProcessedSoftwares::Copies() const {
  std::vector<asset::InstalledSoftware> copies;
  copies.reserve(kept_.size());
  for (const asset::InstalledSoftware* software : kept_) {
    copies.push_back(Processed(*software));
  }
  return copies;
}

// The result still points into `softwares`, so callers must keep that vector. The checksum is
// worked out on each call, even if the Info line is not written.
ProcessedSoftwares processInstalledSoftwares(const std::vector<asset::InstalledSoftware>& softwares,
                                             const std::vector<std::string>& ignoreSoftwares, logger::Log& log) {
  ProcessedSoftwares kept(softwares, ignoreSoftwares);
  const std::string txn = clar::CurrentTransactionID();
  log.Info(txn, "installedSoftwareChecksumMD5:: %v", GetMD5OnData(kept));
  log.Debug(txn, "processInstalledSoftwares :: %v", CompactJSON{kept});
  return kept;
}

namespace {

// Writes a collection's fields, its packages taken from a processed view
// instead of its own (empty) list.
class ProcessedFields {
 public:
  // Both writers append to the same output, so replaced and ordinary fields come out in the order
  // they are visited. The references must outlive this object.
  ProcessedFields(json::JsonWriter& writer, const ProcessedSoftwares& softwares)
      : writer_(writer), fields_(writer), softwares_(softwares) {}

  // The choice is made by type at compile time, whatever the key: a list of packages is swapped
  // for the view and anything else goes to the ordinary writer.
  template <class T>
  void Field(std::string_view key, const T& value, resourceModel::Omit omit = resourceModel::Omit::No) {
    if constexpr (std::is_same_v<T, std::vector<asset::InstalledSoftware>>) {
      // Emptiness is judged by the view, since the collection's own list was taken out. If all
      // packages are ignored, a field marked Omit::Empty is left out.
      if (omit == resourceModel::Omit::Empty && softwares_.empty()) {
        return;
      }
      writer_.Key(key);
      softwares_.EncodeJson(writer_);
    } else {
      fields_.Field(key, value, omit);
    }
  }

  template <resourceModel::RecordType R>
  void Include(const std::optional<R>& included) {
    fields_.Include(included);
  }

 private:
  json::JsonWriter& writer_;
  resourceModel::FieldWriter fields_;
  const ProcessedSoftwares& softwares_;
};

}  // namespace

void ProcessedAsset::EncodeJson(json::JsonWriter& writer) const {
  ProcessedFields fields(writer, softwares);
  writer.BeginObject();
  asset::AssetCollection::Fields(collection, fields);
  writer.EndObject();
}

ProcessedAsset processAssetData(asset::AssetCollection& collection, const std::vector<std::string>& ignoreSoftwares,
                                logger::Log& log) {
  // The packages, often the bulk of the collection, stay out of the copy.
  // (Should the copy fail, the handler's fault ends the answer, and the
  // collection with it.)
  std::vector<asset::InstalledSoftware> packages = std::exchange(collection.InstalledSoftwares, {});
  // Copied while the package list is empty; the next line puts the list back, which must happen
  // before the view is built from it at the end.
  asset::AssetCollection copy = collection;
  collection.InstalledSoftwares = std::move(packages);
  copy.CreateTimeUTC = plugin::Time{};
  copy.CreatedBy = std::string(kCreatedBy);
  // Replaces the networks just copied and sorts the address lists of the original on the way.
  copy.Networks = processNetworkData(collection.Networks, log);
  copy.Services.clear();
  if (copy.Os) {
    copy.Os->BootDuration.clear();
  }
  for (asset::AssetDrive& drive : copy.Drives) {
    for (asset::DrivePartition& partition : drive.PartitionData) {
      partition.DFSize = 0;
      partition.FreeSpaceBytes = 0;
      partition.UsedSpaceBytes = 0;
    }
  }
  // Used space of a logical volume stays: it tracks what was stored, which
  // is worth a report, while the file-system view of it is not.
  for (asset::AssetLogicalVolume& volume : copy.LogicalVolume) {
    volume.DFSize = 0;
    volume.FreeSpaceBytes = 0;
  }
  return ProcessedAsset(std::move(copy),
                        processInstalledSoftwares(collection.InstalledSoftwares, ignoreSoftwares, log));
}

double ElapsedMinutes(const plugin::Time& since, const plugin::Time& now) {
  // Spans beyond about 292 years do not fit in 64-bit nanoseconds; they are
  // clamped, which keeps their sign and so the outcome of the interval test.
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
  // The difference is taken in two parts. From 10.9 s to 70.4 s the seconds differ by 60 and the
  // nanoseconds by -500,000,000, which gives a total of 59.5 s.
  const std::int64_t seconds = now.UnixSeconds() - since.UnixSeconds();
  const std::int64_t nanos = now.Nanosecond() - since.Nanosecond();
  std::int64_t total = 0;
  if (seconds > kMaxSeconds) {
    total = std::numeric_limits<std::int64_t>::max();
  } else if (seconds < -kMaxSeconds) {
    total = std::numeric_limits<std::int64_t>::min();
  } else {
    // Cannot overflow: the limit on `seconds` stays a full second below the largest value, which
    // leaves room for `nanos`.
    total = seconds * kNanosPerSecond + nanos;
  }
  // Division and remainder both round towards zero and share a sign, so -90 s gives -1 minute and
  // -30 s, together -1.5. Converting the parts separately keeps the fraction precise for long
  // spans.
  const std::int64_t wholeMinutes = total / kNanosPerMinute;
  const std::int64_t restNanos = total % kNanosPerMinute;
  return static_cast<double>(wholeMinutes) + static_cast<double>(restNanos) / 6e10;
}

// Returns false only for a readable time whose distance is below the interval. HandleAsset negates
// the result, so each doubtful case here leads to a report.
bool shouldInvokeAsset(const model::GenericMap& status, const protocol::Request& request,
                       std::int64_t minIntervalMinutes, const plugin::Time& now, logger::Log& log) {
  if (!status.is_object()) {
    return true;
  }
  const auto it = status.find(std::string(kLastAssetInvocationKey));
  if (it == status.end() || !it->is_string()) {
    return true;
  }
  auto [last, parseErr] = ParseRFC3339(it->get_ref<const std::string&>());
  if (parseErr) {
    return true;
  }
  const double minutes = ElapsedMinutes(last, now);
  const auto interval = static_cast<double>(minIntervalMinutes);
  log.Info(request.TransactionID, "elapsed in minutes, %v , minIntervalToInvokeFullAsset, %v", minutes, interval);
  // Reaching the interval exactly counts as passed. A stored time in the future gives negative
  // minutes, which stay below an interval of zero or more until the clock catches up.
  return minutes >= interval;
}

}  // namespace plugin::msgl
