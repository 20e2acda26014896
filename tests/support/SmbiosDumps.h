#pragma once

// The real SMBIOS tables under tests/fixtures/smbios: dumps in the format
// of `dmidecode --dump-bin` (entry point at 0, table at 20h) and sysfs
// pairs, the one made into the other, and dmidecode as their independent
// reader.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dal/smbios/Smbios.h"
#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace testsupport {

using SmbiosBytes = std::vector<std::uint8_t>;

inline const std::vector<std::string> kSmbiosDumps = {
    "dell-poweredge-anonymised", "gigabyte-ga-ma74gmt-s2-desktop", "lenovo-thinkpad-t430",
    "lenovo-thinkpad-t480s",     "qemu-pc-i440fx-seabios",         "qemu-q35-smbios3-seabios",
    "supermicro-x9dbl-server",   "synology-rs3614xs-plus-nas",     "vmware-virtual-platform",
};
inline const std::vector<std::string> kSmbiosSysfs = {"dell-precision-tower-3620", "qemu-q35-seabios",
                                                      "supermicro-x10dal-i"};

inline std::string DumpPath(const std::string& name) {
  return Fixture("smbios/dumps/" + name + "-dump.bin");
}

inline std::string SysfsTables(const std::string& machine) {
  return Fixture("smbios/" + machine + "-sysfs/sys/firmware/dmi/tables/");
}

inline SmbiosBytes ReadBytes(const std::string& path) {
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  const std::string content = ReadFile(path);
  return {content.begin(), content.end()};
}

inline void SetSum(SmbiosBytes& bytes, std::size_t from, std::size_t length, std::size_t checksumAt) {
  bytes[checksumAt] = 0;
  std::uint8_t sum = 0;
  for (std::size_t i = from; i < from + length; ++i) {
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  }
  bytes[checksumAt] = static_cast<std::uint8_t>(-sum);
}

// The entry point at the start of `entry` saying the table is at `address`,
// checksums made good again.
inline SmbiosBytes Relocated(SmbiosBytes entry, std::uint64_t address) {
  if (entry[3] == '3') {
    for (int i = 0; i < 8; ++i) {
      entry[0x10 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    SetSum(entry, 0, entry[6], 5);
  } else {
    for (int i = 0; i < 4; ++i) {
      entry[0x18 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    SetSum(entry, 0x10, 0x0F, 0x15);  // the legacy "_DMI_" part has its own
    SetSum(entry, 0, entry[5], 4);
  }
  return entry;
}

// A dump file (entry point at 0, table at 20h) made of a sysfs pair.
inline SmbiosBytes DumpOfSysfs(const std::string& machine) {
  SmbiosBytes entry = ReadBytes(SysfsTables(machine) + "smbios_entry_point");
  SmbiosBytes dump = Relocated(entry, 0x20);
  dump.resize(0x20, 0);
  SmbiosBytes table = ReadBytes(SysfsTables(machine) + "DMI");
  dump.insert(dump.end(), table.begin(), table.end());
  return dump;
}

// The installed dmidecode, or empty.
inline std::string DmidecodeProgram() {
  for (const char* path : {"/usr/sbin/dmidecode", "/sbin/dmidecode", "/usr/bin/dmidecode"}) {
    if (std::filesystem::exists(path)) {
      return path;
    }
  }
  return "";
}

// Writes the sysfs pair of a table in the dump-bin format under `root`.
inline void WriteSysfsTables(const std::filesystem::path& root, const SmbiosBytes& dump) {
  auto [entry, err] = plugin::dal::smbios::DecodeEntryPoint(dump);
  EXPECT_FALSE(err) << err.Text();
  const std::size_t entryLength = entry.Is64Bit ? dump[6] : dump[5];
  const std::size_t end = std::min<std::size_t>(entry.TableAddress + entry.TableLength, dump.size());
  const std::filesystem::path dir = root / "sys/firmware/dmi/tables";
  std::filesystem::create_directories(dir);
  WriteFile((dir / "smbios_entry_point").string(), std::string(dump.begin(), dump.begin() + entryLength));
  WriteFile((dir / "DMI").string(),
            std::string(dump.begin() + static_cast<long>(entry.TableAddress), dump.begin() + static_cast<long>(end)));
}

// The offset in a dump-bin file of its first structure of `type`, or 0.
inline std::size_t StructureOffset(const SmbiosBytes& dump, std::uint8_t type) {
  std::size_t at = 0x20;
  while (at + 1 < dump.size()) {
    if (dump[at] == type) {
      return at;
    }
    std::size_t strings = at + dump[at + 1];
    while (strings + 1 < dump.size() && (dump[strings] != 0 || dump[strings + 1] != 0)) {
      ++strings;
    }
    at = strings + 2;
  }
  return 0;
}

// What `dmidecode --from-dump` prints for `-s system-uuid` of every real
// table, lower case; empty where it prints "Not Settable" (all 00) or "Not
// Present" (all FF). The sysfs pairs are named with " (sysfs)".
inline const std::vector<std::pair<std::string, std::string>> kSmbiosSystemUUIDs = {
    {"dell-poweredge-anonymised", "00112233-4455-6677-8899-aabbccddeeff"},
    {"gigabyte-ga-ma74gmt-s2-desktop", "31433646-3635-3532-3445-3546ffffffff"},  // SMBIOS 2.4: bytes in order
    {"lenovo-thinkpad-t430", "b4c3d881-5192-11cb-aa19-e6932635bc8b"},
    {"lenovo-thinkpad-t480s", "161674cc-2a1e-11b2-a85c-e121881d01b9"},
    {"qemu-pc-i440fx-seabios", ""},
    {"qemu-q35-smbios3-seabios", ""},
    {"supermicro-x9dbl-server", "00000000-0000-0000-0000-0cc47a133878"},
    {"synology-rs3614xs-plus-nas", "03000200-0400-0500-0006-000700080009"},
    {"vmware-virtual-platform", "c3e24d56-c0c3-e2e1-4622-554dc5eb6ba1"},
    {"dell-precision-tower-3620 (sysfs)", "4c4c4544-004b-4e10-805a-b7c04f424832"},
    {"qemu-q35-seabios (sysfs)", ""},
    {"supermicro-x10dal-i (sysfs)", "00000000-0000-0000-0000-0cc47a7939ba"},
};

inline std::vector<plugin::dal::smbios::Structure> DumpStructures(const std::string& name) {
  const std::string bytes = ReadFile(Fixture("smbios/dumps/" + name + "-dump.bin"));
  const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  auto [structures, err] = plugin::dal::smbios::DecodeImage(image);
  EXPECT_FALSE(err) << name << ": " << err.Text();
  return structures;
}

}  // namespace testsupport
