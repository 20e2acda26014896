/*
 * Lists the machine's services through whichever service manager Info finds, testing for systemd
 * before upstart. For systemd, the systemctl listing decides which services exist and what state
 * they are in; unit files are then gathered in order of precedence and the first readable one of
 * each listed name fills in the details. For upstart, the job lines of initctl are the only
 * source. Intermediate results sit in maps keyed by name, so the records come out sorted by name
 * and a repeated name gives a single record.
 */
#include "dal/service/ServiceDal.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/format/Formatter.h"
#include "common/text/Assignment.h"

namespace plugin::dal::service {

namespace asset = resourceModel::asset;

namespace {

// The bullet systemctl puts before failed and missing units in a UTF-8
// locale; elsewhere it prints an asterisk in its place.
constexpr std::string_view kBullet = "\xE2\x97\x8F";
constexpr std::string_view kAsciiBullet = "*";

// Word 0 becomes the key, but the callers here read data.Lines instead of the map, because they
// need the lines in order and choose the name themselves.
procParser::Config SplitAt(std::string separator) {
  procParser::Config config;
  config.ParserMode = procParser::ModeSeparator;
  config.Separator = std::move(separator);
  config.KeyField = 0;
  config.IgnoreNewLine = false;
  return config;
}

bool IsAscii(std::string_view word) {
  return std::none_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

Error CouldNotReadServiceFile() {
  return MakeError("Could not read service file");
}

// With Lstat a symbolic link is not a directory, so a linked unit file counts as an entry,
// whatever the link points to.
bool IsUnitEntry(const env::FileInfo& info, std::string_view path) {
  return !info.IsDirectory() && path.ends_with(kServiceSuffix);
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The unit entries directly inside `folder`, in lexical order.
void ListUnits(const env::FileSystem& files, std::string_view folder, std::vector<std::string>& found) {
  // A folder that is absent or unreadable adds nothing and is no error; many of the system unit
  // folders need not exist on a given machine.
  auto [names, listErr] = files.ListDirectory(std::string(folder));
  if (listErr) {
    return;
  }
  std::string child(folder);
  child += '/';
  for (const std::string& name : names) {
    // Cuts the buffer back to the folder and its slash before the next name is added; without it
    // the names would pile up in one path.
    child.resize(folder.size() + 1);
    child += name;
    if (auto [info, statErr] = files.Lstat(child); !statErr && IsUnitEntry(info, child)) {
      found.push_back(child);
    }
  }
}

// Walks `path` depth first, keeping the unit entries whose name begins
// with `prefix`; false once an error ended the walk.
bool WalkUnits(const env::FileSystem& files, const std::string& path, std::string_view prefix,
               std::vector<std::string>& found) {
  auto [info, statErr] = files.Lstat(path);
  if (statErr) {
    return false;
  }
  if (!info.IsDirectory()) {
    // The prefix is tested on the file name only. Directories are entered whatever they are
    // called, so "/snap/x/snap.x.service" is found with the prefix "snap.", and an empty prefix
    // accepts each unit entry.
    if (IsUnitEntry(info, path) && BaseName(path).starts_with(prefix)) {
      found.push_back(path);
    }
    return true;
  }
  auto [names, listErr] = files.ListDirectory(path);
  if (listErr) {
    return false;
  }
  std::string child = path;
  child += '/';
  for (const std::string& name : names) {
    child.resize(path.size() + 1);
    child += name;
    // The false is passed up through all levels, so a single failure stops the rest of the tree.
    // What was found before it stays in `found`. Links are not followed, so a link back to a
    // parent cannot make the recursion endless.
    if (!WalkUnits(files, child, prefix, found)) {
      return false;
    }
  }
  return true;
}

std::string_view WithoutServiceSuffix(std::string_view name) {
  if (name.ends_with(kServiceSuffix)) {
    name.remove_suffix(kServiceSuffix.size());
  }
  return name;
}

// Gives an empty string for a missing key, and unlike operator[] leaves the map as it is.
std::string ValueOf(const std::map<std::string, std::string>& unit, const std::string& key) {
  const auto found = unit.find(key);
  return found == unit.end() ? std::string() : found->second;
}

std::vector<asset::Service> Values(std::map<std::string, asset::Service, std::less<>>&& services) {
  std::vector<asset::Service> out;
  out.reserve(services.size());
  for (auto& [name, service] : services) {
    out.push_back(std::move(service));
  }
  return out;
}

}  // namespace

// Only the two common states are renamed. Others, such as "failed" or "activating", reach the
// record unchanged.
std::string MapSystemDState(std::string_view state) {
  if (state == "active") {
    return "running";
  }
  if (state == "inactive") {
    return "stopped";
  }
  return std::string(state);
}

// An upstart state reads goal/state, and the goal before the slash decides: "start/running"
// becomes "running" and "stop/waiting" becomes "stopped". Text of another form passes through.
std::string MapUpstartState(std::string_view state) {
  if (state.starts_with("start/") || state.starts_with("process")) {
    return "running";
  }
  if (state.starts_with("stop/")) {
    return "stopped";
  }
  return std::string(state);
}

std::map<std::string, std::string> SystemDListFromLines(const procParser::Data& data) {
  std::map<std::string, std::string> units;
  for (const procParser::Line& line : data.Lines) {
    const std::vector<std::string>& words = line.Values;
    // Four words are the least a marked line needs, since its state is words[3]; the same minimum
    // is applied to unmarked lines.
    if (words.size() <= 3) {
      continue;
    }
    // The marker moves each column one to the right. "foo.service loaded active running" gives
    // words[0] and words[2], so "active"; "* foo.service loaded failed failed" gives words[1] and
    // words[3], so "failed".
    if (words[0] == kBullet || words[0] == kAsciiBullet) {
      units.insert_or_assign(words[1], words[3]);
    } else if (IsAscii(words[0])) {
      units.insert_or_assign(words[0], words[2]);
    }
  }
  return units;
}

Result<std::map<std::string, std::string>> ParseSystemDList(procParser::Parser& parser, Reader& output) {
  auto [data, err] = parser.Parse(SplitAt(" "), output);
  if (err) {
    return {{}, err};
  }
  // Output without a single line counts as a failure here, whereas lines that yield no unit give
  // an empty map and no error.
  if (data.Lines.empty()) {
    return {{}, Errorf("Could not get data from command, %v", Error())};
  }
  return {SystemDListFromLines(data), nullptr};
}

Result<std::map<std::string, std::string>> getSystemDList(const core::MachineContext& machine) {
  auto [output, err] = machine.Env->GetEnv()->GetCommandReader("systemctl", {"--all"});
  if (err) {
    return {{}, Errorf("Could not get data from command, %v", err)};
  }
  return ParseSystemDList(*machine.Parser, *output);
}

std::map<std::string, asset::Service, std::less<>> ListedServices(const std::map<std::string, std::string>& units) {
  std::map<std::string, asset::Service, std::less<>> services;
  for (const auto& [name, state] : units) {
    if (!name.ends_with(kServiceSuffix)) {
      continue;
    }
    asset::Service service;
    service.Name = name;
    service.DisplayName = WithoutServiceSuffix(name);
    service.ServiceStatus = MapSystemDState(state);
    // The keys keep the ".service" suffix, because SystemDServices looks them up by the file name
    // of a unit file.
    services.emplace(name, std::move(service));
  }
  return services;
}

std::vector<std::string> CollectUnitFiles(const env::FileSystem& files) {
  std::vector<std::string> found;
  // The order of the result is the precedence: SystemDServices takes the first readable file of a
  // name, so the folders must come before the two trees and keep their own order.
  for (std::string_view folder : kSystemUnitFolders) {
    ListUnits(files, folder, found);
  }
  (void)WalkUnits(files, std::string(kStateUnitTree), "", found);
  (void)WalkUnits(files, std::string(kSnapUnitTree), kSnapUnitPrefix, found);
  return found;
}

Result<std::map<std::string, std::string>> GetSystemDServiceFileMap(const core::MachineContext& machine,
                                                                    const std::string& path) {
  auto [content, err] = machine.Files->ReadFile(path);
  if (err) {
    return {{}, err};
  }
  if (content.empty()) {
    return {{}, CouldNotReadServiceFile()};
  }
  std::map<std::string, std::string> unit;
  // Settings are stored by key alone, without their section, so a key that occurs in two sections
  // keeps the value of the later one.
  for (const auto& [line, assignment] : text::ReadAssignments(content)) {
    // A setting is read only when it has a key and a value and its value
    // holds no further "=".
    if (assignment && !assignment->key.empty() && !assignment->value.empty() &&
        assignment->value.find('=') == std::string_view::npos) {
      unit.insert_or_assign(std::string(assignment->key), std::string(assignment->value));
    }
  }
  return {std::move(unit), nullptr};
}

asset::Service FromUnitFile(std::string_view baseName, std::string_view status,
                            const std::map<std::string, std::string>& unit) {
  asset::Service service;
  // "simple" stands unless the file has a Type setting. With Type=idle the startup type becomes
  // "idle" and DelayedAutoStart is true; any other type leaves it false.
  service.StartupType = "simple";
  service.Name = baseName;
  service.DisplayName = WithoutServiceSuffix(baseName);
  service.ServiceStatus = status;
  service.ExecutablePath = ValueOf(unit, "ExecStart");
  service.LogOnAs = ValueOf(unit, "User");
  if (const auto type = unit.find("Type"); type != unit.end()) {
    service.StartupType = type->second;
  }
  service.DelayedAutoStart = service.StartupType == "idle";
  return service;
}

Result<std::vector<asset::Service>> SystemDServices(const core::MachineContext& machine) {
  // A failing systemctl leaves only the unit files, which name no service.
  auto [units, listErr] = getSystemDList(machine);
  std::map<std::string, asset::Service, std::less<>> services = ListedServices(units);
  // Holds views of the keys in `services`. They stay valid because map nodes do not move and the
  // loop replaces only the mapped values, never the keys.
  std::set<std::string_view> decided;
  for (const std::string& path : CollectUnitFiles(*machine.Files)) {
    const std::string_view baseName = BaseName(path);
    const auto listed = services.find(baseName);
    if (listed == services.end() || decided.contains(listed->first)) {
      continue;
    }
    auto [unit, readErr] = GetSystemDServiceFileMap(machine, path);
    // The name is not marked as decided here, so a file of the same name in a later folder still
    // gets its turn. If none can be read, the record keeps just the name and state from systemctl.
    if (readErr) {
      continue;
    }
    // The new record is built in full, with its own copy of the status, before it replaces the old
    // one. The old status can therefore be passed as a view.
    listed->second = FromUnitFile(baseName, listed->second.ServiceStatus, unit);
    decided.insert(listed->first);
  }
  return {Values(std::move(services)), nullptr};
}

std::map<std::string, std::string> UpstartJobsFromLines(const procParser::Data& data) {
  std::map<std::string, std::string> jobs;
  for (const procParser::Line& line : data.Lines) {
    const std::vector<std::string>& words = line.Values;
    if (words.size() < 2) {
      continue;
    }
    if (std::find(words.begin(), words.end(), "process") != words.end()) {
      if (words.size() < 3) {
        continue;
      }
      // Counted from the end, the state comes before "process" and the PID: "tty (1)
      // start/running, process 812" has five words, so words[2] is "start/running," and loses its
      // comma. The name is just "tty", so several instances with a process share one entry.
      std::string_view state = words[words.size() - 3];
      while (state.ends_with(',')) {
        state.remove_suffix(1);
      }
      jobs.insert_or_assign(words[0], std::string(state));
      continue;
    }
    std::string name = words[0];
    // Joins the words up to, but not including, the last one, which is the state: "net (eth0)
    // stop/waiting" gives the name "net (eth0)". With two words the loop does not run and the name
    // is words[0].
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
      name += ' ';
      name += words[i];
    }
    jobs.insert_or_assign(std::move(name), words.back());
  }
  return jobs;
}

Result<std::vector<asset::Service>> UpstartServices(const core::MachineContext& machine) {
  auto [data, err] = machine.Util().GetCommandData(SplitAt(" "), "initctl", {"list"});
  if (err) {
    // An empty list without an error, which lets Info take the value without checking.
    return {};
  }
  std::vector<asset::Service> services;
  for (const auto& [job, state] : UpstartJobsFromLines(data)) {
    asset::Service& service = services.emplace_back();
    service.Name = job;
    service.DisplayName = job;
    service.ServiceStatus = MapUpstartState(state);
  }
  return {std::move(services), nullptr};
}

Result<std::map<std::string, std::vector<std::string>>> GetUpstartServiceFileMap(const core::MachineContext& machine,
                                                                                 const std::string& path) {
  auto [data, err] = machine.Util().GetFileData(SplitAt(" "), path);
  if (err) {
    return {{}, err};
  }
  if (data.Lines.empty()) {
    return {{}, CouldNotReadServiceFile()};
  }
  std::map<std::string, std::vector<std::string>> job;
  for (procParser::Line& line : data.Lines) {
    if (line.Values.size() >= 2) {
      // The key must be moved out before the erase, which shifts the other words down over its
      // place. Lines of a single word are skipped, so a file with only such lines gives an empty
      // map, not an error.
      std::string key = std::move(line.Values[0]);
      line.Values.erase(line.Values.begin());
      job.insert_or_assign(std::move(key), std::move(line.Values));
    }
  }
  return {std::move(job), nullptr};
}

Result<std::vector<asset::Service>> Info(const core::MachineContext& machine) {
  // systemd is asked for first, so initctl is not consulted on a machine where systemd runs, even
  // if the tool is installed.
  if (machine.Files->Exists(std::string(kSystemdRunning))) {
    return SystemDServices(machine);
  }
  if (!machine.Files->Exists(std::string(kInitctl))) {
    return {{}, MakeError("Unsupported service manager")};
  }
  return {UpstartServices(machine).value, nullptr};
}

}  // namespace plugin::dal::service
