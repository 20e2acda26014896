#include "dal/software/SoftwareDal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/pluginUtils/Stream.h"
#include "common/procParser/Parser.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"

namespace plugin::dal::software {

namespace asset = resourceModel::asset;

namespace {

// Walks the events of the agent's file and keeps the text of the top-level
// "version" members. Returning false stops the reading; what was kept stays.
class VersionReader final : public nlohmann::json::json_sax_t {
 public:
  explicit VersionReader(AgentPackages& target) : target_(target) {}

  bool null() override { return Scalar(); }
  bool boolean(bool /*value*/) override { return Other(); }
  bool number_integer(number_integer_t /*value*/) override { return Other(); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return Other(); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return Other(); }
  bool binary(binary_t& /*value*/) override { return Other(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && versionMember_) {
      target_.Version = value;
    }
    return Other(/*isText=*/true);
  }
  bool start_object(std::size_t /*size*/) override {
    if (depth_ > 0 && !Other()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    versionMember_ = depth_ == 1 && text::EqualsIgnoreCase(name, "version");
    return true;
  }
  bool end_object() override {
    --depth_;
    // The top-level object is all that is read.
    return depth_ > 0;
  }
  bool start_array(std::size_t /*size*/) override {
    if (!Other()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  // A top-level null holds no version; a null member is skipped.
  bool Scalar() { return depth_ > 0; }
  // Anything at the top but an object, and a version member that is not a
  // text, end the reading.
  bool Other(bool isText = false) {
    if (depth_ == 0) {
      return false;
    }
    return !(depth_ == 1 && versionMember_ && !isText);
  }

  AgentPackages& target_;
  int depth_ = 0;
  bool versionMember_ = false;
};

// The fields of a package line past the four every line has.
constexpr std::size_t kDpkgStateField = 4;
constexpr std::size_t kDpkgListField = 5;
constexpr std::size_t kDpkgFields = 6;
constexpr std::size_t kRpmTimeField = 4;
constexpr std::size_t kRpmFields = 5;

// dpkg's state abbreviation: wanted state, current state, error flag
// ("ii ", "hi ", "rc ", "iU "). Only a current state of installed counts,
// held or not. A dpkg too old to know the field prints nothing, which
// tells nothing: the package is kept, as before the state was asked for.
bool Installed(std::string_view state) {
  return state.empty() || (state.size() >= 2 && state[1] == 'i');
}

Time DpkgDate(const InstallDates& dates, std::string_view listName, std::string_view name) {
  for (const std::string_view key : {listName, name}) {
    if (const auto found = dates.find(key); found != dates.end()) {
      return found->second;
    }
  }
  return {};
}

// Seconds since the epoch; anything else, or no time at all, is unknown.
Time RpmDate(std::string_view seconds) {
  const auto value = text::ParseInt<std::int64_t>(seconds);
  if (!value || *value <= 0) {
    return {};
  }
  return {*value, 0, 0};
}

// Matches digits (greedy, giving back on failure), then any one character
// but a line feed, for the groups left from `group`; the end of the match
// or npos.
std::size_t MatchGroups(std::string_view text, std::size_t pos, int group) {
  const std::size_t run = text::Lexer(text.substr(pos)).ConsumeWhile(text::IsAsciiDigit).size();
  if (run == 0) {
    return std::string_view::npos;
  }
  if (group == 2) {
    return pos + run;
  }
  for (std::size_t take = run; take > 0; --take) {
    const std::size_t next = pos + take;
    if (next >= text.size() || text[next] == '\n') {
      continue;
    }
    const std::size_t end = MatchGroups(text, next + text::DecodeRune(text.substr(next)).size, group + 1);
    if (end != std::string_view::npos) {
      return end;
    }
  }
  return std::string_view::npos;
}

}  // namespace

Result<InstallDates> ReadInstallDates(const env::FileSystem& files) {
  auto [lists, err] = files.ListModTimes(std::string(kDpkgInfoDir), kFileListSuffix);
  if (err) {
    return {{}, err};
  }
  InstallDates dates;
  dates.reserve(lists.size());
  for (env::EntryTime& list : lists) {
    list.Name.resize(list.Name.size() - kFileListSuffix.size());
    dates.emplace(std::move(list.Name), list.ModTime);
  }
  return {std::move(dates), nullptr};
}

std::vector<asset::InstalledSoftware> ParsePackageList(std::vector<std::string> blocks, PackageManager manager,
                                                       const InstallDates& dates, bool* listsAgent) {
  const std::size_t wanted = manager == PackageManager::Dpkg ? kDpkgFields : kRpmFields;
  std::vector<asset::InstalledSoftware> packages;
  // At most one record a line, and the agent's entry the collector may
  // add, reserved at once: a list grown by doubling would hold its old and
  // new copies together, the largest thing the collector ever holds.
  std::size_t lines = 1;
  for (const std::string& block : blocks) {
    lines += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
  }
  packages.reserve(lines + 1);
  if (listsAgent != nullptr) {
    *listsAgent = false;
  }
  bool ended = false;
  std::array<std::string_view, kDpkgFields> fields;
  ConsumeLines(blocks, [&](std::string_view line) {
    if (listsAgent != nullptr && !*listsAgent) {
      *listsAgent = LineListsAgent(line);
    }
    ended = ended || line.size() > procParser::procReaderScanner::kMaxLineLength;
    if (ended) {
      return;
    }
    std::size_t count = 0;
    for (;;) {
      const std::size_t tab = line.find('\t');
      if (count < wanted) {
        fields[count] = text::TrimSpace(line.substr(0, tab));
      }
      ++count;
      if (tab == std::string_view::npos) {
        break;
      }
      line.remove_prefix(tab + 1);
    }
    if (count < wanted || (manager == PackageManager::Dpkg && !Installed(fields[kDpkgStateField]))) {
      return;
    }
    asset::InstalledSoftware& package = packages.emplace_back();
    package.Name = text::TrimLeft(fields[0], "'");
    package.Version = fields[1];
    package.Publisher = fields[2];
    package.InstalledSizeBytes = fields[3];
    package.InstallDate = manager == PackageManager::Dpkg ? DpkgDate(dates, fields[kDpkgListField], package.Name)
                                                          : RpmDate(fields[kRpmTimeField]);
  });
  return packages;
}

bool LineListsAgent(std::string_view line) {
  for (std::size_t field = 0;; ++field) {
    const std::size_t tab = line.find('\t');
    if ((field == 1 || field == kDpkgListField) && text::ContainsIgnoreCase(line.substr(0, tab), kAgentName)) {
      return true;
    }
    if (tab == std::string_view::npos || field == kDpkgListField) {
      return false;
    }
    line.remove_prefix(tab + 1);
  }
}

bool ListsAgent(std::string_view output) {
  while (!output.empty()) {
    const std::size_t lineFeed = output.find('\n');
    if (LineListsAgent(output.substr(0, lineFeed))) {
      return true;
    }
    output.remove_prefix(lineFeed == std::string_view::npos ? output.size() : lineFeed + 1);
  }
  return false;
}

Error UnmarshalJSONForVeltrastackCfg(std::string_view content, AgentPackages& target) {
  VersionReader reader(target);
  (void)nlohmann::json::sax_parse(content, &reader, nlohmann::json::input_format_t::json, /*strict=*/false);
  return nullptr;
}

std::string FirstVersionNumber(std::string_view text) {
  for (std::size_t start = 0; start < text.size(); ++start) {
    const std::size_t end = MatchGroups(text, start, 0);
    if (end != std::string_view::npos) {
      return std::string(text.substr(start, end - start));
    }
  }
  return {};
}

Result<std::vector<asset::InstalledSoftware>> getInstalledSoftware(const core::MachineContext& machine,
                                                                   std::optional<bool>* agentRegistered) {
  auto env = machine.Env->GetEnv();
  PackageManager manager = PackageManager::Dpkg;
  Result<std::unique_ptr<Reader>> output =
      env->GetCommandReader(std::string(kDpkgQuery), {"-W", std::string(kDpkgFormat)});
  if (output.err) {
    manager = PackageManager::Rpm;
    output = env->GetCommandReader(std::string(kRpm), {"-qa", "--queryformat", std::string(kRpmFormat)});
    if (output.err) {
      return {{}, output.err};
    }
  }
  // The captured output is handed over in its blocks, not copied, and
  // parsed in place.
  auto [listing, readErr] = ReadBlocks(*output.value);
  output.value.reset();
  if (readErr) {
    return {{}, readErr};
  }
  if (manager == PackageManager::Rpm) {
    return {ParsePackageList(std::move(listing), manager), nullptr};
  }
  auto [dates, datesErr] = ReadInstallDates(*machine.Files);
  if (datesErr) {
    machine.Log->Debug(clar::CurrentTransactionID(), "Package install dates unknown: %v", datesErr);
  }
  bool listsAgent = false;
  auto packages = ParsePackageList(std::move(listing), manager, dates, &listsAgent);
  if (agentRegistered != nullptr) {
    *agentRegistered = listsAgent;
  }
  return {std::move(packages), nullptr};
}

Result<std::optional<asset::InstalledSoftware>> getCustomInstalledSoftware(const core::MachineContext& machine,
                                                                           std::optional<bool> registered) {
  if (!registered) {
    auto [found, queryErr] = machine.Env->GetEnv()->ExecuteBash(std::string(kAgentPackageQuery));
    registered = !queryErr && !text::TrimSpace(found).empty();
  }
  if (*registered) {
    return {std::nullopt, nullptr};
  }
  auto [content, readErr] = machine.Files->ReadFile(std::string(kAgentPackagesFile));
  if (readErr) {
    return {std::nullopt, readErr};
  }
  AgentPackages packages;
  (void)UnmarshalJSONForVeltrastackCfg(content, packages);
  asset::InstalledSoftware agent;
  agent.Name = kAgentName;
  agent.Publisher = kAgentPublisher;
  agent.Version = FirstVersionNumber(packages.Version);
  return {std::move(agent), nullptr};
}

Result<std::vector<asset::InstalledSoftware>> CollectInstalledSoftware(const core::MachineContext& machine) {
  std::optional<bool> agentRegistered;
  auto [packages, err] = getInstalledSoftware(machine, &agentRegistered);
  if (err) {
    return {std::move(packages), err};
  }
  auto [agent, agentErr] = getCustomInstalledSoftware(machine, agentRegistered);
  if (agentErr) {
    machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                       "Issue occurred while getting custom installed softwares. Reason : %+v", agentErr);
  } else if (agent) {
    packages.push_back(std::move(*agent));
  }
  return {std::move(packages), nullptr};
}

}  // namespace plugin::dal::software
