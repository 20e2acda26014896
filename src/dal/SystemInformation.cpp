/*
 * Gathers a Linux machine's identity from files under /proc, /sys and /etc, and holds one shared
 * record for the process. GatherSystemInformation reads through the file system it is given and
 * leaves a field empty, or zero for the chassis type, when no source yields it. It parses
 * os-release before calling ReleaseFor, which picks its source by vendor and may rewrite the
 * version. Gathering does not publish: a caller hands the record to PublishSystemInformation, and
 * CurrentSystemInformation returns the latest one published.
 */
#include "dal/SystemInformation.h"

#include <charconv>
#include <mutex>
#include <regex>
#include <string_view>

namespace plugin::dal {

namespace {

constexpr const char* kHostNamePath = "/proc/sys/kernel/hostname";
constexpr const char* kKernelReleasePath = "/proc/sys/kernel/osrelease";
constexpr const char* kLocaltimePath = "/etc/localtime";
constexpr const char* kZoneInfoPrefix = "/usr/share/zoneinfo/";
constexpr const char* kTimezonePath = "/etc/timezone";
constexpr const char* kSysconfigClockPath = "/etc/sysconfig/clock";
constexpr const char* kOsReleasePath = "/etc/os-release";
constexpr const char* kDmiDir = "/sys/class/dmi/id/";
constexpr const char* kDeviceTreeModelPath = "/proc/device-tree/model";
constexpr const char* kDeviceTreeSerialPath = "/proc/device-tree/serial-number";
constexpr const char* kLoader64Path = "/lib64/ld-linux-x86-64.so.2";
constexpr const char* kLoader32Path = "/lib/ld-linux.so.2";

// Trims white space and the NUL that ends device-tree strings.
std::string Trim(std::string_view text) {
  // The NUL is tested separately below, because a string_view built from a plain literal ends at
  // the first NUL and could not list it.
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  std::string_view view = text;
  while (!view.empty() && (kSpace.find(view.front()) != std::string_view::npos || view.front() == '\0')) {
    view.remove_prefix(1);
  }
  while (!view.empty() && (kSpace.find(view.back()) != std::string_view::npos || view.back() == '\0')) {
    view.remove_suffix(1);
  }
  return std::string(view);
}

// Removes one matching pair of quotes. White space inside the quotes stays, escapes are not
// decoded, and a lone quote is kept because of the size test.
std::string Unquote(std::string_view text) {
  std::string value = Trim(text);
  if (value.size() >= 2 &&
      ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\''))) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// A missing file and a blank one both give "", which lets callers choose a fallback with a plain
// empty() test.
std::string ReadTrimmed(const env::FileSystem& fs, const std::string& path) {
  auto [text, err] = fs.ReadFile(path);
  return err ? std::string() : Trim(text);
}

// The value of KEY=VALUE in a shell-style variables file, quotes removed.
std::string VariableIn(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    // The whole key must match, so "ID_LIKE=debian" does not answer for "ID". The first matching
    // line wins, and as the split is at the first '=', later ones stay in the value.
    if (equals == std::string_view::npos || Trim(line.substr(0, equals)) != key) {
      continue;
    }
    return Unquote(line.substr(equals + 1));
  }
  return "";
}

std::string TimeZoneName(const env::FileSystem& fs) {
  if (auto [target, err] = fs.ReadLink(kLocaltimePath); !err) {
    std::string link = target;
    if (link.rfind("..", 0) == 0) {
      link.erase(0, 2);
    }
    // Searches for the prefix anywhere in the link, so relative targets work too:
    // "../usr/share/zoneinfo/Europe/Paris" gives "Europe/Paris". A link that points elsewhere
    // falls through to the text files.
    const std::size_t at = link.find(kZoneInfoPrefix);
    if (at != std::string::npos) {
      std::string zone = Trim(link.substr(at + std::string_view(kZoneInfoPrefix).size()));
      if (!zone.empty()) {
        return zone;
      }
    }
  }
  if (std::string zone = ReadTrimmed(fs, kTimezonePath); !zone.empty()) {
    return zone;
  }
  auto [clock, err] = fs.ReadFile(kSysconfigClockPath);
  return err ? std::string() : VariableIn(clock, "ZONE");
}

// The first capture of `pattern` in `text`, or "".
std::string FirstMatch(const std::string& text, const char* pattern, std::size_t group) {
  try {
    std::smatch match;
    // regex_error can also be thrown while searching, so the catch turns that into "" as well and
    // the gathering goes on.
    if (std::regex_search(text, match, std::regex(pattern)) && match.size() > group) {
      return match[group].str();
    }
  } catch (const std::regex_error&) {
  }
  return "";
}

// Without a dot, find returns npos and the whole text is kept: "9.3" and "9" both give "9".
std::string BeforeFirstDot(const std::string& text) {
  return text.substr(0, text.find('.'));
}

std::string DmiValue(const env::FileSystem& fs, const char* name) {
  return ReadTrimmed(fs, std::string(kDmiDir) + name);
}

// The whole text must be a number that fits: "3" gives 3, while "3x", "" and an overflowing value
// give 0.
std::uint32_t ParseUnsigned(const std::string& text) {
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (ec == std::errc() && ptr == text.data() + text.size()) ? value : 0;
}

std::mutex publishedMutex;
// Starts as an empty record, so readers get a valid pointer even before the first publish.
std::shared_ptr<const SystemInformation> published = std::make_shared<const SystemInformation>();

}  // namespace

// vendor has to be the exact os-release ID; others give "". version is changed for rocky and
// almalinux only, to the part before the first dot: release "9.3" gives version "9".
std::string ReleaseFor(const env::FileSystem& fs, const std::string& vendor, const std::string& name,
                       std::string& version) {
  // Takes the first run of digits and dots after a space or an opening bracket, so "Ubuntu 22.04.3
  // LTS" gives "22.04.3".
  constexpr const char* kNumberPattern = R"([\( ]([\d\.]+))";
  if (vendor == "rhel") {
    std::string release = FirstMatch(ReadTrimmed(fs, "/etc/redhat-release"), kNumberPattern, 1);
    return release.empty() ? FirstMatch(name, kNumberPattern, 1) : release;
  }
  if (vendor == "rocky") {
    std::string release = FirstMatch(ReadTrimmed(fs, "/etc/rocky-release"), R"(^Rocky Linux release ([\d\.]+))", 1);
    version = BeforeFirstDot(release);
    return release;
  }
  if (vendor == "centos") {
    // Group 2 holds the number, as group 1 is the optional " Linux".
    return FirstMatch(ReadTrimmed(fs, "/etc/centos-release"), R"(^CentOS( Linux)? release ([\d\.]+))", 2);
  }
  if (vendor == "debian") {
    // Taken whole, since this file can hold a codename such as "bookworm/sid" instead of a number.
    return ReadTrimmed(fs, "/etc/debian_version");
  }
  if (vendor == "ubuntu") {
    return FirstMatch(name, kNumberPattern, 1);
  }
  if (vendor == "almalinux") {
    std::string release = FirstMatch(ReadTrimmed(fs, "/etc/almalinux-release"), R"(^AlmaLinux release ([\d\.]+))", 1);
    version = BeforeFirstDot(release);
    return release;
  }
  return "";
}

SystemInformation GatherSystemInformation(const env::FileSystem& fs) {
  SystemInformation info;
  info.HostName = ReadTrimmed(fs, kHostNamePath);
  info.TimeZone = TimeZoneName(fs);
  if (auto [osRelease, err] = fs.ReadFile(kOsReleasePath); !err) {
    info.OsName = VariableIn(osRelease, "PRETTY_NAME");
    info.OsVendor = VariableIn(osRelease, "ID");
    info.OsVersion = VariableIn(osRelease, "VERSION_ID");
  }
  info.OsRelease = ReleaseFor(fs, info.OsVendor, info.OsName, info.OsVersion);
  // The 64-bit loader is tested first, because a 64-bit system may have the 32-bit one installed
  // too. With neither present the architecture stays empty.
  if (fs.Exists(kLoader64Path)) {
    info.OsArchitecture = "amd64";
  } else if (fs.Exists(kLoader32Path)) {
    info.OsArchitecture = "i386";
  }
  info.KernelRelease = ReadTrimmed(fs, kKernelReleasePath);
  info.ProductName = DmiValue(fs, "product_name");
  // Boards without DMI data, as is common on ARM, may describe themselves in the device tree
  // instead.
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
  info.ChassisType = ParseUnsigned(DmiValue(fs, "chassis_type"));
  info.BiosVendor = DmiValue(fs, "bios_vendor");
  info.BiosVersion = DmiValue(fs, "bios_version");
  return info;
}

void PublishSystemInformation(SystemInformation info) {
  // The record is built before the lock is taken, so the lock covers just the pointer swap.
  // Holders of the previous record keep it unchanged.
  auto record = std::make_shared<const SystemInformation>(std::move(info));
  const std::lock_guard lock(publishedMutex);
  published = std::move(record);
}

std::shared_ptr<const SystemInformation> CurrentSystemInformation() {
  const std::lock_guard lock(publishedMutex);
  return published;
}

}  // namespace plugin::dal
