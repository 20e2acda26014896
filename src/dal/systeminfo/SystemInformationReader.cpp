/*
 * Fills one system information record from small text files under /proc, /sys and /etc and from a
 * few path checks. ReadTrimmed turns a failed read into an empty string, and that emptiness is
 * what moves the code on to the next source for a field. The os-release values come before the
 * release number, because ReleaseFor picks its rule by the vendor ID and may replace the version
 * already stored.
 */
#include "dal/systeminfo/SystemInformationReader.h"

#include "common/text/Assignment.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"

namespace plugin::dal::systeminfo {

namespace {

constexpr const char* kHostNamePath = "/proc/sys/kernel/hostname";
constexpr const char* kKernelReleasePath = "/proc/sys/kernel/osrelease";
constexpr const char* kLocaltimePath = "/etc/localtime";
constexpr std::string_view kZoneInfoPrefix = "/usr/share/zoneinfo/";
constexpr const char* kTimezonePath = "/etc/timezone";
constexpr const char* kSysconfigClockPath = "/etc/sysconfig/clock";
constexpr const char* kOsReleasePath = "/etc/os-release";
constexpr const char* kDmiDir = "/sys/class/dmi/id/";
constexpr const char* kDeviceTreeModelPath = "/proc/device-tree/model";
constexpr const char* kDeviceTreeSerialPath = "/proc/device-tree/serial-number";
constexpr const char* kLoader64Path = "/lib64/ld-linux-x86-64.so.2";
constexpr const char* kLoader32Path = "/lib/ld-linux.so.2";
constexpr const char* kRedHatReleasePath = "/etc/redhat-release";
constexpr const char* kRockyReleasePath = "/etc/rocky-release";
constexpr const char* kCentOsReleasePath = "/etc/centos-release";
constexpr const char* kDebianVersionPath = "/etc/debian_version";
constexpr const char* kAlmaReleasePath = "/etc/almalinux-release";

// White space and the NUL that ends device-tree strings.
constexpr std::string_view kSpaceOrNul{" \t\r\n\v\f\0", 7};

// A file that cannot be read and a file of nothing but blanks and NULs give the same empty result,
// so callers need no error check of their own.
std::string ReadTrimmed(const env::FileSystem& fs, const std::string& path) {
  auto [content, err] = fs.ReadFile(path);
  return err ? std::string() : std::string(text::Trim(content, kSpaceOrNul));
}

// The value of KEY=VALUE in a shell-style variables file, trimmed and
// without any of `quotes` at its ends.
std::string VariableIn(std::string_view content, std::string_view key, std::string_view quotes = "\"") {
  // The first line with the key decides, even if the key appears again further down. Lines that
  // are not assignments are passed over.
  for (const auto& [line, assignment] : text::ReadAssignments(content)) {
    if (assignment && assignment->key == key) {
      return std::string(text::Trim(assignment->value, quotes));
    }
  }
  return "";
}

// Tries the target of the localtime link, then the timezone file, then ZONE in the clock file, and
// stops at the first name that is not empty, except that the last source is returned as it is.
std::string TimeZoneName(const env::FileSystem& fs) {
  if (auto [target, err] = fs.ReadLink(kLocaltimePath); !err) {
    std::string_view link = target;
    if (link.starts_with("..")) {
      link.remove_prefix(2);
    }
    // The prefix is searched for anywhere in the target, so relative links work too:
    // "../usr/share/zoneinfo/Europe/Paris" gives "Europe/Paris".
    const std::size_t at = link.find(kZoneInfoPrefix);
    if (at != std::string_view::npos) {
      std::string_view zone = text::Trim(link.substr(at + kZoneInfoPrefix.size()));
      if (!zone.empty()) {
        return std::string(zone);
      }
    }
  }
  if (std::string zone = ReadTrimmed(fs, kTimezonePath); !zone.empty()) {
    return zone;
  }
  auto [clock, err] = fs.ReadFile(kSysconfigClockPath);
  // ZONE may stand in double or single quotes, so both kinds are stripped here, unlike the
  // os-release values.
  return err ? std::string() : VariableIn(clock, "ZONE", "\"'");
}

bool IsVersionChar(char c) {
  return (c >= '0' && c <= '9') || c == '.';
}

// The digits and dots that follow the first blank or "(" that has any.
std::string NumberAfterBlankOrParen(std::string_view content) {
  // Comparing i + 1 with the size keeps the look-ahead in range and also holds for empty text,
  // where size() - 1 would wrap around. In "Red Hat Enterprise Linux release 8.6 (Ootpa)" the
  // earlier blanks are followed by letters, so the first match is the blank before "8.6".
  for (std::size_t i = 0; i + 1 < content.size(); ++i) {
    if ((content[i] == ' ' || content[i] == '(') && IsVersionChar(content[i + 1])) {
      return std::string(text::Lexer(content.substr(i + 1)).ConsumeWhile(IsVersionChar));
    }
  }
  return "";
}

// The digits and dots right after `prefix` at the start of the text; empty
// when the text does not start so or no digit or dot follows.
std::string NumberAfterPrefix(std::string_view content, std::string_view prefix) {
  text::Lexer lexer(content);
  if (!lexer.ConsumeSpecific(prefix)) {
    return "";
  }
  return std::string(lexer.ConsumeWhile(IsVersionChar));
}

// Without a dot, find gives npos and the whole value is kept: "9.3" becomes "9", and "9" stays
// "9".
std::string BeforeFirstDot(const std::string& value) {
  return value.substr(0, value.find('.'));
}

std::string DmiValue(const env::FileSystem& fs, const char* name) {
  return ReadTrimmed(fs, std::string(kDmiDir) + name);
}

}  // namespace

std::string ReleaseFor(const env::FileSystem& fs, std::string_view vendor, std::string_view name,
                       std::string& version) {
  if (vendor == "rhel") {
    // The release file comes first; the pretty name from os-release is used only when the file
    // yields no number.
    std::string release = NumberAfterBlankOrParen(ReadTrimmed(fs, kRedHatReleasePath));
    return release.empty() ? NumberAfterBlankOrParen(name) : release;
  }
  if (vendor == "rocky") {
    std::string release = NumberAfterPrefix(ReadTrimmed(fs, kRockyReleasePath), "Rocky Linux release ");
    // The version from os-release is replaced by the major number of the release file: "Rocky
    // Linux release 9.3 (Blue Onyx)" gives release "9.3" and version "9".
    version = BeforeFirstDot(release);
    return release;
  }
  if (vendor == "centos") {
    const std::string content = ReadTrimmed(fs, kCentOsReleasePath);
    std::string release = NumberAfterPrefix(content, "CentOS Linux release ");
    // Two wordings are accepted: "CentOS Linux release 7.9.2009 (Core)" matches the first prefix,
    // "CentOS release 6.10 (Final)" the second.
    return release.empty() ? NumberAfterPrefix(content, "CentOS release ") : release;
  }
  if (vendor == "debian") {
    // The whole trimmed text is the release, so a name such as "trixie/sid" is returned just like
    // a number.
    return ReadTrimmed(fs, kDebianVersionPath);
  }
  if (vendor == "ubuntu") {
    return NumberAfterBlankOrParen(name);
  }
  if (vendor == "almalinux") {
    std::string release = NumberAfterPrefix(ReadTrimmed(fs, kAlmaReleasePath), "AlmaLinux release ");
    version = BeforeFirstDot(release);
    return release;
  }
  // Any other vendor ID, the empty one of an unreadable os-release included, gives no release and
  // leaves the version alone.
  return "";
}

Result<core::SystemInformation> GatherSystemInformation(const core::MachineContext& machine) {
  const env::FileSystem& fs = *machine.Files;
  core::SystemInformation info;
  info.HostName = ReadTrimmed(fs, kHostNamePath);
  info.TimeZone = TimeZoneName(fs);
  if (auto [osRelease, err] = fs.ReadFile(kOsReleasePath); !err) {
    info.OsName = VariableIn(osRelease, "PRETTY_NAME");
    info.OsVendor = VariableIn(osRelease, "ID");
    info.OsVersion = VariableIn(osRelease, "VERSION_ID");
  }
  // OsVersion is passed by reference and may be overwritten, so this call has to follow the
  // os-release block.
  info.OsRelease = ReleaseFor(fs, info.OsVendor, info.OsName, info.OsVersion);
  // The 64-bit loader is tested first because a 64-bit system can have the 32-bit loader installed
  // as well. With neither present the architecture is left unset.
  if (fs.Exists(kLoader64Path)) {
    info.OsArchitecture = "amd64";
  } else if (fs.Exists(kLoader32Path)) {
    info.OsArchitecture = "i386";
  }
  info.KernelRelease = ReadTrimmed(fs, kKernelReleasePath);
  info.ProductName = DmiValue(fs, "product_name");
  // Machines that describe their hardware by a device tree may have no DMI entries, so the model
  // is then taken from there; the serial number below works the same way.
  if (info.ProductName.empty()) {
    info.ProductName = ReadTrimmed(fs, kDeviceTreeModelPath);
  }
  info.ProductVendor = DmiValue(fs, "sys_vendor");
  info.ProductSerial = DmiValue(fs, "product_serial");
  if (info.ProductSerial.empty()) {
    info.ProductSerial = ReadTrimmed(fs, kDeviceTreeSerialPath);
  }
  info.BoardName = DmiValue(fs, "board_name");
  info.BoardVendor = DmiValue(fs, "board_vendor");
  info.BoardVersion = DmiValue(fs, "board_version");
  // A missing file or text that is no unsigned number becomes 0.
  info.ChassisType = text::ParseInt<std::uint32_t>(DmiValue(fs, "chassis_type")).value_or(0);
  info.BiosVendor = DmiValue(fs, "bios_vendor");
  info.BiosVersion = DmiValue(fs, "bios_version");
  return {std::move(info), nullptr};
}

}  // namespace plugin::dal::systeminfo
