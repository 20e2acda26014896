#pragma once

// The services of the machine's service manager: systemd units listed by
// systemctl, completed from their unit files, or upstart jobs listed by
// initctl. The parsers are pure; the rest reads the machine only through
// the context it is given. Nothing here logs: every failure is an empty
// part of the answer.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"
#include "common/procParser/Parser.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/Service.h"

namespace plugin::dal::service {

// Present only while systemd runs; upstart's control tool.
inline constexpr std::string_view kSystemdRunning = "/run/systemd/system";
inline constexpr std::string_view kInitctl = "/sbin/initctl";
// Where unit files are looked for, in this order; a later file of a name
// decides.
inline constexpr std::array<std::string_view, 5> kUnitDirectories = {"/etc/systemd", "/lib/systemd", "/run/systemd",
                                                                     "/var/lib/systemd", "/snap"};
inline constexpr std::string_view kServiceSuffix = ".service";

// The texts of the manager's states in the records.
[[nodiscard]] std::string MapSystemDState(std::string_view state);
[[nodiscard]] std::string MapUpstartState(std::string_view state);

// Unit name to active state from the blank-separated lines of
// `systemctl --all`. A unit is the first word and its state the third; on
// lines marked for failed or missing units (the bullet, or "*" outside a
// UTF-8 locale) the second and the fourth. Header and legend lines come
// along; only names ending in ".service" are used later.
[[nodiscard]] std::map<std::string, std::string> SystemDListFromLines(const procParser::Data& data);
[[nodiscard]] Result<std::map<std::string, std::string>> ParseSystemDList(procParser::Parser& parser, Reader& output);
// The list of the running systemd; "Could not get data from command, ..."
// when systemctl fails or prints nothing.
[[nodiscard]] Result<std::map<std::string, std::string>> getSystemDList(const core::MachineContext& machine);

// One record per listed ".service" unit: name, name without the suffix,
// mapped state.
[[nodiscard]] std::map<std::string, resourceModel::asset::Service, std::less<>> ListedServices(
    const std::map<std::string, std::string>& units);
// Every non-directory entry ending in ".service" under the unit
// directories, depth first, entries in lexical order. An error ends the
// walk of that directory's tree only.
[[nodiscard]] std::vector<std::string> CollectUnitFiles(const env::FileSystem& files);
// The "key=value" lines of a unit file (exactly two non-empty pieces; a
// later key wins). "Could not read service file" for a file without lines.
[[nodiscard]] Result<std::map<std::string, std::string>> GetSystemDServiceFileMap(const core::MachineContext& machine,
                                                                                  const std::string& path);
// The record a listed service gets from its unit file.
[[nodiscard]] resourceModel::asset::Service FromUnitFile(std::string_view baseName, std::string_view status,
                                                         const std::map<std::string, std::string>& unit);
// The listed ".service" units, each completed from the last readable unit
// file of its name. Never an error.
[[nodiscard]] Result<std::vector<resourceModel::asset::Service>> SystemDServices(const core::MachineContext& machine);

// Job name to state from the lines of `initctl list`: "job goal/state" or
// "job goal/state, process PID"; instance words stay in the name unless
// the line has a process. A later line of a job wins.
[[nodiscard]] std::map<std::string, std::string> UpstartJobsFromLines(const procParser::Data& data);
// The jobs of the running upstart; none when initctl fails. Never an error.
[[nodiscard]] Result<std::vector<resourceModel::asset::Service>> UpstartServices(const core::MachineContext& machine);
// The blank-separated lines of an upstart job file: first word to the rest
// (a later line wins). "Could not read service file" for a file without
// lines.
[[nodiscard]] Result<std::map<std::string, std::vector<std::string>>> GetUpstartServiceFileMap(
    const core::MachineContext& machine, const std::string& path);

// systemd's services when it runs, else upstart's when initctl exists,
// else "Unsupported service manager".
[[nodiscard]] Result<std::vector<resourceModel::asset::Service>> Info(const core::MachineContext& machine);

}  // namespace plugin::dal::service
