/*
 * Builds one list of shares from two text sources, each parsed by the machine's parser into keyed
 * values or split lines. On the Samba side the main configuration is read first, because it may
 * name the directory to list; each entry there is then opened and turned into a share. On the NFS
 * side a single file yields its shares line by line. The functions that take parsed data touch no
 * files, while the others do the reading through the machine context and keep no state between
 * calls.
 */
#include "dal/share/ShareDal.h"

#include <cstdint>
#include <utility>

#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/text/Text.h"
#include "dal/util/DalUtil.h"

namespace plugin::dal::share {

namespace {

namespace asset = resourceModel::asset;
using util::DalUtil;

constexpr const char* kSambaConfigPath = "/etc/samba/smb.conf";
constexpr const char* kUserSharePathKey = "usershare path";
constexpr const char* kDefaultUserShareDirectory = "/var/lib/samba/usershares";
constexpr const char* kExportsPath = "/etc/exports";
// Samba itself reads no larger user-share file.
constexpr std::int64_t kMaxUserShareFile = std::int64_t{10} * 1024;

procParser::Config SeparatorConfig(std::string separator) {
  procParser::Config config;
  config.ParserMode = procParser::ModeSeparator;
  config.KeyField = 0;
  config.Separator = std::move(separator);
  return config;
}

// One entry of the user-share folder. The members of Samba's share group
// write there by design, and the plugin runs as root: an entry is read only
// when it is a regular file of its own, never through a link and never a
// FIFO or a device.
Result<procParser::Data> ReadUserShareFile(const core::MachineContext& machine, const std::string& path) {
  // Lstat describes the entry itself. A call that follows links would report the target, and the
  // symlink test below could not fire.
  auto [info, statErr] = machine.Files->Lstat(path);
  if (statErr) {
    return {{}, statErr};
  }
  if (info.IsSymlink()) {
    return {{}, Errorf("%s: symbolic link not followed", path)};
  }
  if (!info.IsRegular()) {
    return {{}, Errorf("%s: not a regular file", path)};
  }
  auto [reader, openErr] = machine.Files->OpenUntrustedFile(path, kMaxUserShareFile);
  if (openErr) {
    return {{}, openErr};
  }
  return machine.Parser->Parse(SeparatorConfig("="), *reader);
}

}  // namespace

// An empty value counts as unset, so the result is never an empty path.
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
    // The emptiness test must come first, since front() on an empty vector is undefined. The slash
    // test also drops comment lines starting with '#'.
    if (line.Values.empty() || !line.Values.front().starts_with('/')) {
      continue;
    }
    // The line is cut at blanks only; a tab may still part the directory
    // from its clients.
    const std::string_view word = line.Values.front();
    // "/srv/data<tab>host(rw)" gives "/srv/data"; without whitespace, find_first_of returns npos
    // and substr keeps the whole word.
    const std::string_view directory = word.substr(0, word.find_first_of(text::kAsciiSpace));
    asset::Share share;
    // The name is the last path component: in "/srv/data" the last slash is at 4, so the name
    // starts at 5, "data". Exporting "/" itself gives an empty name. The leading slash checked
    // above means rfind always finds one.
    share.Name = directory.substr(directory.rfind('/') + 1);
    share.Path = directory;
    shares.push_back(std::move(share));
  }
  return shares;
}

Result<SharedFiles> getSharedFilesInfo(const core::MachineContext& machine) {
  // A missing configuration file gives a success with no entries, so the loop in sambaGetAll
  // simply does not run.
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
  std::vector<asset::Share> shares;
  for (const std::string& entry : files.Entries) {
    auto [data, readErr] = ReadUserShareFile(machine, files.Directory + "/" + entry);
    // One unreadable entry must not cost the remaining ones, so its error ends here and does not
    // reach the caller.
    if (readErr) {
      machine.Log->Debug(clar::CurrentTransactionID(), "User share entry skipped : %v", readErr);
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

// Each source's error is dropped in its own if, so a failed Samba listing still leaves the NFS
// exports, and the reverse. An empty result therefore doesn't tell "no shares" from "both failed".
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
