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
// The folders systemd loads system units from, in its own order: the
// first that holds a unit decides. Only the files directly inside count;
// the .wants links and the user-session folders beside them name no system
// unit of their own.
inline constexpr std::array<std::string_view, 13> kSystemUnitFolders = {
    "/etc/systemd/system.control",   "/run/systemd/system.control",  "/run/systemd/transient",
    "/run/systemd/generator.early",  "/etc/systemd/system",          "/etc/systemd/system.attached",
    "/run/systemd/system",           "/run/systemd/system.attached", "/run/systemd/generator",
    "/usr/local/lib/systemd/system", "/lib/systemd/system",          "/usr/lib/systemd/system",
    "/run/systemd/generator.late"};
// Looked through whole after those, for units none of them holds. Under
// /snap lie whole system images of snaps, whose units would pass for the
// machine's own: only the snaps' own units (named "snap.") are taken there.
inline constexpr std::string_view kStateUnitTree = "/var/lib/systemd";
inline constexpr std::string_view kSnapUnitTree = "/snap";
inline constexpr std::string_view kSnapUnitPrefix = "snap.";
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
// The candidate unit files, best first: every non-directory entry ending
// in ".service" directly inside the system unit folders (folder by folder,
// entries in lexical order), then those under the state tree and the snap
// units under /snap, depth first. An error ends the walk of that tree
// only.
[[nodiscard]] std::vector<std::string> CollectUnitFiles(const env::FileSystem& files);
// The "key=value" lines of a unit file (exactly two non-empty pieces; a
// later key wins). "Could not read service file" for a file without lines.
[[nodiscard]] Result<std::map<std::string, std::string>> GetSystemDServiceFileMap(const core::MachineContext& machine,
                                                                                  const std::string& path);
// The record a listed service gets from its unit file.
[[nodiscard]] resourceModel::asset::Service FromUnitFile(std::string_view baseName, std::string_view status,
                                                         const std::map<std::string, std::string>& unit);
// The listed ".service" units, each completed from the first readable unit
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
