#include "dal/software/SoftwareDal.h"

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clar/Codes.h"
#include "common/clar/TransactionId.h"
#include "common/procParser/Parser.h"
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

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Matches digits (greedy, giving back on failure), then any one character
// but a line feed, for the groups left from `group`; the end of the match
// or npos.
std::size_t MatchGroups(std::string_view text, std::size_t pos, int group) {
  std::size_t run = 0;
  while (pos + run < text.size() && IsDigit(text[pos + run])) {
    ++run;
  }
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

std::vector<asset::InstalledSoftware> ParsePackageList(Reader& output) {
  procParser::procReaderScanner lines(output);
  std::vector<std::string_view> values;
  std::vector<asset::InstalledSoftware> packages;
  for (;;) {
    auto [line, err] = lines.ReadLine();
    if (err) {
      return packages;
    }
    procParser::SplitValues(line, "\t", values);
    if (values.size() < 4) {
      continue;
    }
    asset::InstalledSoftware& package = packages.emplace_back();
    package.Name = text::TrimLeft(values[0], "'");
    package.Version = values[1];
    package.Publisher = values[2];
    package.InstalledSizeBytes = values[3];
  }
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

Result<std::vector<asset::InstalledSoftware>> getInstalledSoftware(const core::MachineContext& machine) {
  auto env = machine.Env->GetEnv();
  Result<std::unique_ptr<Reader>> output =
      env->GetCommandReader(std::string(kDpkgQuery), {"-W", std::string(kDpkgFormat)});
  if (output.err) {
    output = env->GetCommandReader(std::string(kRpm), {"-qa", "--queryformat", std::string(kRpmFormat)});
    if (output.err) {
      return {{}, output.err};
    }
  }
  return {ParsePackageList(*output.value), nullptr};
}

Result<std::optional<asset::InstalledSoftware>> getCustomInstalledSoftware(const core::MachineContext& machine) {
  auto [registered, queryErr] = machine.Env->GetEnv()->ExecuteBash(std::string(kAgentPackageQuery));
  if (!queryErr && !text::TrimSpace(registered).empty()) {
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
  auto [packages, err] = getInstalledSoftware(machine);
  if (err) {
    return {std::move(packages), err};
  }
  auto [agent, agentErr] = getCustomInstalledSoftware(machine);
  if (agentErr) {
    machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                       "Issue occurred while getting custom installed softwares. Reason : %+v", agentErr);
  } else if (agent) {
    packages.push_back(std::move(*agent));
  }
  return {std::move(packages), nullptr};
}

Result<std::vector<asset::InstalledSoftware>> DalImpl::Info() const {
  return core::RunTimeBoxed(box_, machine_, &CollectInstalledSoftware);
}

}  // namespace plugin::dal::software
