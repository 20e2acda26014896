#include "dal/share/ShareDal.h"

#include <utility>

#include "dal/util/DalUtil.h"

namespace plugin::dal::share {

namespace {

namespace asset = resourceModel::asset;
using util::DalUtil;

constexpr const char* kSambaConfigPath = "/etc/samba/smb.conf";
constexpr const char* kUserSharePathKey = "usershare path";
constexpr const char* kDefaultUserShareDirectory = "/var/lib/samba/usershares";
constexpr const char* kExportsPath = "/etc/exports";

procParser::Config SeparatorConfig(std::string separator) {
  procParser::Config config;
  config.ParserMode = procParser::ModeSeparator;
  config.KeyField = 0;
  config.Separator = std::move(separator);
  return config;
}

}  // namespace

std::string UserShareDirectory(const procParser::Data& smbConf) {
  std::string directory = DalUtil::ExtractValue(smbConf, kUserSharePathKey);
  return directory.empty() ? kDefaultUserShareDirectory : directory;
}

std::optional<asset::Share> SambaShareFromData(const procParser::Data& file) {
  if (file.Map.empty()) {
    return std::nullopt;
  }
  asset::Share share;
  share.Name = DalUtil::ExtractValue(file, "sharename");
  share.Path = DalUtil::ExtractValue(file, "path");
  share.Caption = DalUtil::ExtractValue(file, "comment");
  share.Description = share.Caption;
  return share;
}

std::vector<asset::Share> NfsSharesFromData(const procParser::Data& exports) {
  std::vector<asset::Share> shares;
  for (const procParser::Line& line : exports.Lines) {
    // Words are split at blanks only: a tab after the directory keeps the
    // client list in the same word.
    if (line.Values.empty() || !line.Values.front().starts_with('/')) {
      continue;
    }
    const std::string& directory = line.Values.front();
    asset::Share share;
    share.Name = directory.substr(directory.rfind('/') + 1);
    share.Path = directory;
    shares.push_back(std::move(share));
  }
  return shares;
}

Result<SharedFiles> getSharedFilesInfo(const core::MachineContext& machine) {
  if (!machine.Files->Exists(kSambaConfigPath)) {
    return {};
  }
  auto [smbConf, err] = machine.Util().GetFileData(SeparatorConfig("="), kSambaConfigPath);
  if (err) {
    return {{}, err};
  }
  SharedFiles files;
  files.Directory = UserShareDirectory(smbConf);
  auto [entries, listErr] = machine.Files->ListDirectory(files.Directory);
  if (listErr) {
    return {{}, listErr};
  }
  files.Entries = std::move(entries);
  return {std::move(files), nullptr};
}

Result<std::vector<asset::Share>> sambaGetAll(const core::MachineContext& machine) {
  auto [files, err] = getSharedFilesInfo(machine);
  if (err) {
    return {{}, err};
  }
  const DalUtil util = machine.Util();
  std::vector<asset::Share> shares;
  for (const std::string& entry : files.Entries) {
    auto [data, readErr] = util.GetFileData(SeparatorConfig("="), files.Directory + "/" + entry);
    if (readErr) {
      continue;
    }
    if (auto share = SambaShareFromData(data)) {
      shares.push_back(std::move(*share));
    }
  }
  return {std::move(shares), nullptr};
}

Result<std::vector<asset::Share>> nfsGetAll(const core::MachineContext& machine) {
  auto [exports, err] = machine.Util().GetFileData(SeparatorConfig(" "), kExportsPath);
  if (err) {
    return {{}, err};
  }
  return {NfsSharesFromData(exports), nullptr};
}

Result<std::vector<asset::Share>> FindAll(const core::MachineContext& machine) {
  std::vector<asset::Share> shares;
  if (auto [samba, err] = sambaGetAll(machine); !err) {
    shares = std::move(samba);
  }
  if (auto [nfs, err] = nfsGetAll(machine); !err) {
    shares.insert(shares.end(), std::make_move_iterator(nfs.begin()), std::make_move_iterator(nfs.end()));
  }
  return {std::move(shares), nullptr};
}

Result<std::vector<asset::Share>> Info(const core::MachineContext& machine) {
  return FindAll(machine);
}

}  // namespace plugin::dal::share
