#pragma once

// The installed packages of the machine, from dpkg's database or else rpm's,
// and one entry for the management agent when it was installed without a
// package. The parsers are pure; the rest reads the machine only through
// the context it is given.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "common/timeutil/Time.h"
#include "dal/core/MachineContext.h"
#include "dal/core/TimeBoxedCall.h"
#include "resourceModel/asset/InstalledSoftware.h"

namespace plugin::dal::software {

// dpkg-query and rpm are run without a shell: the single quotes are part of
// the format and come back in the output around every record. Past the
// name, version, publisher and size, dpkg gives the package's state (only
// installed ones are listed) and the name its database files go by (with
// the architecture for a package installed for several); rpm gives the
// install time in seconds since the epoch.
inline constexpr std::string_view kDpkgQuery = "dpkg-query";
inline constexpr std::string_view kDpkgFormat =
    "-f='${Package}\t${Version}\t${Maintainer}\t${Installed-Size}\t${db:Status-Abbrev}\t${binary:Package}\n'";
inline constexpr std::string_view kRpm = "rpm";
inline constexpr std::string_view kRpmFormat = "'%{NAME}\t%{VERSION}\t%{DISTRIBUTION}\t%{Size}\t%{INSTALLTIME}\n'";

// dpkg rewrites a package's file list here whenever it installs or upgrades
// it: the list's modification time is the package's install date.
inline constexpr std::string_view kDpkgInfoDir = "/var/lib/dpkg/info";
inline constexpr std::string_view kFileListSuffix = ".list";

// Whether the agent is a registered package, and where it keeps its
// version when it is not. The query's answer is read from dpkg's package
// list instead when that list was read (see ListsAgent).
inline constexpr std::string_view kAgentPackageQuery = "dpkg-query -W | grep -i Veltrastack";
inline constexpr std::string_view kAgentPackagesFile = "/opt/Veltrastack/config/agent_packages.json";
inline constexpr std::string_view kAgentName = "Veltrastack";
inline constexpr std::string_view kAgentPublisher = "Pellucidworx";

enum class PackageManager { Dpkg, Rpm };

// Looked up by text views without building a string for each.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
// dpkg's install dates (UTC) by the name of the package's file list
// without ".list": the package's name, or name:architecture.
using InstallDates = std::unordered_map<std::string, Time, NameHash, std::equal_to<>>;

// The install dates from the file lists in dpkg's info folder: one pass
// over the folder through the file system seam.
[[nodiscard]] Result<InstallDates> ReadInstallDates(const env::FileSystem& files);

// One record per line, read in place: the line is cut at every tab, empty
// fields kept, each field trimmed. The name (leading quotes removed),
// version, publisher and size as printed come first. dpkg's lines carry
// six fields: a package whose current state is not installed (removed with
// its configuration left, half set up) is left out; its install date is
// looked up in `dates` under the name of its file list, else under its
// name. rpm's lines carry five, the fifth its install time. A line with
// fewer fields (the lone closing quote) is skipped; a line longer than the
// line parser takes ends the list. An unknown date is the zero time.
//
// The output comes in the blocks it was captured in, each freed once read,
// so that the text and the records are never both held whole. With
// `listsAgent`, the answer of ListsAgent over the whole output is set too.
[[nodiscard]] std::vector<resourceModel::asset::InstalledSoftware> ParsePackageList(std::vector<std::string> blocks,
                                                                                    PackageManager manager,
                                                                                    const InstallDates& dates = {},
                                                                                    bool* listsAgent = nullptr);

// Whether the agent query above would find a line in the dpkg database
// whose package list `output` is (ParsePackageList's dpkg form): the query
// prints each package dpkg-query lists, in any state, as its
// ${binary:Package} and ${Version}, and keeps the lines holding the
// agent's name in any letter case.
[[nodiscard]] bool ListsAgent(std::string_view output);
// The same for one line of it.
[[nodiscard]] bool LineListsAgent(std::string_view line);

// The agent's package file: only its version is read.
struct AgentPackages {
  std::string Version;
};
// Reads the text of every top-level member named "version" in any letter
// case (the last one wins). Malformed content ends the reading and keeps
// what was read before it; the error is always absent.
Error UnmarshalJSONForVeltrastackCfg(std::string_view content, AgentPackages& target);
// The first run of digits, any character, digits, any character, digits in
// `text`, as a regular expression would find it; empty when there is none.
[[nodiscard]] std::string FirstVersionNumber(std::string_view text);

// The package list: dpkg-query's, else rpm's; rpm's error when neither
// runs. When dpkg's list was read, `agentRegistered` (if given) is set to
// ListsAgent of it, which spares a second run of dpkg-query.
[[nodiscard]] Result<std::vector<resourceModel::asset::InstalledSoftware>> getInstalledSoftware(
    const core::MachineContext& machine, std::optional<bool>* agentRegistered = nullptr);
// The agent's entry, or none when the agent is a registered package:
// `registered` when known, else the agent query's answer.
[[nodiscard]] Result<std::optional<resourceModel::asset::InstalledSoftware>> getCustomInstalledSoftware(
    const core::MachineContext& machine, std::optional<bool> registered = std::nullopt);

// The package list with the agent's entry added when the list succeeded;
// a failure to find the agent's entry is logged, not returned.
[[nodiscard]] Result<std::vector<resourceModel::asset::InstalledSoftware>> CollectInstalledSoftware(
    const core::MachineContext& machine);

}  // namespace plugin::dal::software
