/*
 * Fills an operating system record from the system information in the machine context, then adds
 * what has to be read or run for: the locale files, the install date and, when no product name is
 * known, the Fedora release file. Each install date source pairs a command with a parser, and
 * SetInstallDate puts them all through the same checks. The error a source returns, not the state
 * of the record, decides whether the next one is tried. Failures end inside these functions, so
 * GetOSInfo hands back its record without an error.
 */
#include "dal/os/OsDal.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/text/Assignment.h"
#include "common/text/Text.h"
#include "common/timeutil/Time.h"
#include "dal/core/TimeBoxes.h"
#include "dal/os/InstallDate.h"
#include "dal/os/ZoneInfo.h"

namespace plugin::dal::os {

namespace {

using resourceModel::asset::AssetOs;

constexpr const char* kDefaultLocalePath = "/etc/default/locale";
constexpr const char* kLocaleConfPath = "/etc/locale.conf";
constexpr const char* kFedoraReleasePath = "/etc/fedora-release";
constexpr std::string_view kLanguageKey = "LANG";
constexpr std::string_view kExecuteCommandFailed = "ErrExecuteCommandFailed";
constexpr std::string_view kParseDataFailed = "Unable to Parse Data";
// The creation time of the root file system, on the ext family. The device
// df names is quoted, so that whatever it is, it reaches tune2fs as one
// argument and is never split or expanded by the shell.
constexpr const char* kRootCreatedCommand = "fs=$(df / | tail -1 | cut -f1 -d' ') && tune2fs -l \"$fs\" | grep created";
constexpr std::string_view kRhelFailure = "Unable to execute OS Install Date On RHEL cmd Error : %+v ";
constexpr std::string_view kSuseFailure = "Unable to execute OS Install Date On SUSE cmd Error : %+v ";

// The first file that exists settles the matter: if it cannot be read or sets no LANG, the result
// is empty and the other file is not consulted.
std::string Language(const core::MachineContext& machine) {
  std::string path;
  if (machine.Files->Exists(kDefaultLocalePath)) {
    path = kDefaultLocalePath;
  } else if (machine.Files->Exists(kLocaleConfPath)) {
    path = kLocaleConfPath;
  } else {
    return "";
  }
  auto [content, err] = machine.Files->ReadFile(path);
  if (err) {
    return "";
  }
  // The last assignment counts, as it would in the shell.
  std::string_view language;
  for (const auto& [line, assignment] : text::ReadAssignments(content)) {
    if (assignment && assignment->key == kLanguageKey) {
      language = assignment->value;
    }
  }
  // Quotes around the value are not part of the language: "en_US.UTF-8" in quotes becomes
  // en_US.UTF-8.
  return std::string(text::Trim(language, "\""));
}

// The loaders tell x86 systems apart; anything else is taken for the Arm
// endpoints the program is made for.
std::string Architecture(const std::string& detected) {
  // An empty detection becomes "arm" and so ends as "arm32", while "x86_64" passes through
  // unchanged. The trimming serves the comparison only; the value returned is the untrimmed one.
  std::string arch = detected.empty() ? "arm" : detected;
  return text::TrimSpace(arch) == "arm" ? "arm32" : arch;
}

// Runs a program without a shell, under the limit of a system command; its
// standard output trimmed.
Result<std::string> Run(const core::MachineContext& machine, const std::string& program,
                        const std::vector<std::string>& args) {
  auto [reader, err] = machine.Env->GetEnv()->GetCommandReaderWithin(program, args, core::systemCommandTimeout);
  if (err) {
    return {"", err};
  }
  auto [output, readErr] = ReadAll(*reader);
  // Starting the program and reading its output can fail separately. Output read before a failure
  // is dropped, so a parser never sees half a date.
  if (readErr) {
    return {"", readErr};
  }
  return {std::string(text::TrimSpace(output)), nullptr};
}

// One source of the install date: a failed command or an unreadable date is
// logged and fails the source; an empty output gives no date and no failure.
template <class Parse>
Error SetInstallDate(const core::MachineContext& machine, const Result<std::string>& output,
                     std::string_view commandFailure, Parse parse, AssetOs& os) {
  // Every early return below leaves the record untouched; InstallDate is written only once the
  // text has been parsed and has passed the epoch check.
  if (output.err) {
    machine.Log->Error(clar::CurrentTransactionID(), kExecuteCommandFailed, commandFailure, output.err);
    return output.err;
  }
  // The null error also ends the search: getOsInstallDate takes it for success and tries no
  // further source, although no date was set.
  if (output.value.empty()) {
    return nullptr;
  }
  auto [when, err] = parse(output.value);
  // A file system made with zeroed times gives the epoch: no date at all.
  if (!err && when.UnixSeconds() == 0) {
    // Being an error and not an empty result, the epoch makes getOsInstallDate go on to the next
    // source.
    err = Errorf("%q is the epoch, not an install date", output.value);
  }
  if (err) {
    machine.Log->Error(clar::CurrentTransactionID(), kParseDataFailed, "Unable to parse OS Install Date Error : %+v ",
                       err);
    return err;
  }
  os.InstallDate = when;
  return nullptr;
}

}  // namespace

Error getOsInstallDateOnUbuntu(const core::MachineContext& machine, std::int32_t localOffsetSeconds, AssetOs& os) {
  // This source is a pipeline and needs a shell, unlike the two that go through Run. Its status is
  // that of the closing grep, which is non-zero when no line mentions "created". The output is not
  // trimmed here, because ParseCreatedTime trims the part it reads.
  return SetInstallDate(
      machine, machine.Env->GetEnv()->ExecuteBashWithin(kRootCreatedCommand, core::systemCommandTimeout),
      "Unable to execute OS Install Date On Ubuntu cmd Error : %+v ",
      [&](std::string_view text) { return ParseCreatedTime(text, localOffsetSeconds); }, os);
}

Error getOsInstallDateOnRhel(const core::MachineContext& machine, std::int32_t localOffsetSeconds, AssetOs& os) {
  // The format ends in a line feed, which Run trims away. That matters to ParseRpmInstallTime,
  // which takes the last three characters for the zone when there is no AM/PM marker.
  return SetInstallDate(
      machine, Run(machine, "rpm", {"-q", "basesystem", "--qf", "%{installtime:date}\n"}), kRhelFailure,
      [&](std::string_view text) { return ParseRpmInstallTime(text, localOffsetSeconds); }, os);
}

Error getOSInstallDateOnSuse(const core::MachineContext& machine, AssetOs& os) {
  // The birth time is printed with a numeric offset, so this source needs no local one. An unknown
  // birth time, "-", is not empty and therefore fails in the parser.
  return SetInstallDate(machine, Run(machine, "stat", {"-c", "%w", "/"}), kSuseFailure, &ParseBirthTime, os);
}

void getOsInstallDate(const core::MachineContext& machine, std::int32_t localOffsetSeconds, AssetOs& os) {
  // An Error tests true when it is set, so the negation means that the source did not fail.
  if (!getOsInstallDateOnUbuntu(machine, localOffsetSeconds, os)) {
    return;
  }
  const Error rhel = getOsInstallDateOnRhel(machine, localOffsetSeconds, os);
  if (!rhel) {
    return;
  }
  machine.Log->Error(clar::CurrentTransactionID(), kExecuteCommandFailed, kRhelFailure, rhel);
  // This is the last source; when it fails too, InstallDate keeps the value it came with.
  if (const Error suse = getOSInstallDateOnSuse(machine, os); suse) {
    machine.Log->Error(clar::CurrentTransactionID(), kExecuteCommandFailed, kSuseFailure, suse);
  }
}

Result<AssetOs> GetOS(const core::MachineContext& machine) {
  if (!machine.Files->Exists(kFedoraReleasePath)) {
    return {{}, Errorf("Unable to localte file : %+v", kFedoraReleasePath)};
  }
  const procParser::Config config{.ParserMode = procParser::ModeSeparator, .KeyField = 0, .Separator = " "};
  auto [data, err] = machine.Util().GetFileData(config, kFedoraReleasePath);
  // A file without lines counts as a failure, since the caller would otherwise replace its fields
  // with empty ones.
  if (err || data.Lines.empty()) {
    return {{}, Errorf("Unable to parse data for file : %+v. Reason : %+v", kFedoraReleasePath, err)};
  }
  AssetOs os;
  // Each line that has values overwrites the fields, so the last such line counts. If it splits
  // into Fedora, release and 38, product and vendor become "Fedora" and the version is made from
  // "Fedora release 38", joined again with single blanks.
  for (const procParser::Line& line : data.Lines) {
    if (line.Values.empty()) {
      continue;
    }
    std::string joined;
    for (const std::string& value : line.Values) {
      joined.append(joined.empty() ? "" : " ").append(value);
    }
    os.Product = line.Values.front();
    os.Manufacturer = line.Values.front();
    os.Version = util::DalUtil::SanitizeString(joined);
  }
  return {std::move(os), nullptr};
}

Result<AssetOs> GetOSInfo(const core::MachineContext& machine) {
  const core::SystemInformation& system = *machine.System;
  AssetOs os;
  os.OsLanguage = Language(machine);
  os.Product = system.OsName;
  os.Manufacturer = system.OsVendor;
  os.Version = util::DalUtil::SanitizeString(system.OsVersion);
  os.BuildNumber = system.OsRelease;
  os.KernelVersion = system.KernelRelease;
  os.Arch = Architecture(system.OsArchitecture);
  os.Type = "linux";
  // The creation time and the rpm time are read as local times, so they need an offset; the one
  // passed is the offset the local zone has now.
  getOsInstallDate(machine, LocalZone(*machine.Files).At(Time::NowUTC().UnixSeconds()).OffsetSeconds, os);
  // Only an empty product name leads to the release file. Vendor and version are then replaced
  // along with it, even if the system information had them, so that the three come from one
  // source. On failure they stay as they are, with a debug entry in the log.
  if (os.Product.empty()) {
    auto [fedora, err] = GetOS(machine);
    if (err) {
      machine.Log->Debug(clar::CurrentTransactionID(), "Unable to get of info.Cause : %+v ", err);
    } else {
      os.Product = std::move(fedora.Product);
      os.Manufacturer = std::move(fedora.Manufacturer);
      os.Version = std::move(fedora.Version);
    }
  }
  return {std::move(os), nullptr};
}

}  // namespace plugin::dal::os
