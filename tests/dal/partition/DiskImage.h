#pragma once

// Disk images for partition-table tests: sparse files under <root>/dev,
// partitioned by sfdisk, read back through a file system rooted there.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/env/FileSystem.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace testsupport {

// The partitioning tool, or nothing when it is not installed.
inline std::optional<std::string> FindSfdisk() {
  for (const char* candidate : {"/usr/sbin/sfdisk", "/sbin/sfdisk", "/usr/bin/sfdisk", "/bin/sfdisk"}) {
    if (std::filesystem::exists(candidate)) {
      return std::string(candidate);
    }
  }
  return std::nullopt;
}

// One partition as `sfdisk --dump` lists it.
struct DumpedPartition {
  int number = 0;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::string type;  // hexadecimal code for a DOS label, a GUID for GPT

  bool operator==(const DumpedPartition&) const = default;
};

class DiskImages {
 public:
  DiskImages() { std::filesystem::create_directories(dir_.Path() / "dev"); }

  // The machine's file system seen from the images' root.
  [[nodiscard]] std::shared_ptr<const plugin::env::FileSystem> Files() const {
    return std::make_shared<plugin::env::RootedFileSystem>(dir_.Path().string(), plugin::env::GetFileSystem());
  }
  [[nodiscard]] std::string Root() const { return dir_.Path().string(); }
  // The real path of the device "/dev/<name>".
  [[nodiscard]] std::string HostPath(const std::string& name) const { return (dir_.Path() / "dev" / name).string(); }

  // Makes an empty (sparse) device of `sectors` 512-byte sectors.
  void Create(const std::string& name, std::uint64_t sectors) const {
    std::ofstream(HostPath(name), std::ios::binary).close();
    std::filesystem::resize_file(HostPath(name), sectors * 512);
  }

  // Partitions the device with an sfdisk script; returns sfdisk's complaint
  // when it refuses.
  [[nodiscard]] std::string Partition(const std::string& sfdisk, const std::string& name,
                                      const std::string& script) const {
    ProcessOptions options;
    options.input = script;
    ProcessResult run = RunProcess({sfdisk, "--no-reread", "--no-tell-kernel", "-q", HostPath(name)}, options);
    return run.exitStatus == 0 ? std::string() : "sfdisk failed: " + run.err;
  }

  // What sfdisk reads back from the device.
  [[nodiscard]] std::vector<DumpedPartition> Dump(const std::string& sfdisk, const std::string& name) const {
    ProcessResult run = RunProcess({sfdisk, "--dump", HostPath(name)}, {});
    std::vector<DumpedPartition> parts;
    std::istringstream lines(run.out);
    const std::string prefix = HostPath(name);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(prefix) || line.find(" : ") == std::string::npos) {
        continue;
      }
      DumpedPartition part;
      std::string number = line.substr(prefix.size(), line.find(' ') - prefix.size());
      if (number.starts_with('p')) {
        number.erase(0, 1);
      }
      part.number = std::stoi(number);
      part.start = Number(line, "start=");
      part.size = Number(line, "size=");
      const auto type = line.find("type=");
      if (type != std::string::npos) {
        part.type = line.substr(type + 5, line.find(',', type) - type - 5);
      }
      parts.push_back(part);
    }
    return parts;
  }

  void WriteAt(const std::string& name, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) const {
    std::fstream file(HostPath(name), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  [[nodiscard]] std::vector<std::uint8_t> ReadAt(const std::string& name, std::uint64_t offset,
                                                 std::size_t count) const {
    std::ifstream file(HostPath(name), std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(count);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return bytes;
  }

 private:
  static std::uint64_t Number(const std::string& line, const std::string& key) {
    const auto at = line.find(key);
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + key.size()));
  }

  TempDir dir_;
};

// A 512-byte record with the boot signature and the given entries: type,
// start sector and sector count of entries 0 to 3.
struct RawEntry {
  std::uint8_t type = 0;
  std::uint32_t start = 0;
  std::uint32_t count = 0;
};
inline std::vector<std::uint8_t> BootRecord(const std::vector<RawEntry>& entries, bool signature = true) {
  std::vector<std::uint8_t> sector(512, 0);
  for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
    const std::size_t at = 446 + 16 * i;
    sector[at + 4] = entries[i].type;
    for (int b = 0; b < 4; ++b) {
      sector[at + 8 + b] = static_cast<std::uint8_t>(entries[i].start >> (8 * b));
      sector[at + 12 + b] = static_cast<std::uint8_t>(entries[i].count >> (8 * b));
    }
  }
  if (signature) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
  }
  return sector;
}

}  // namespace testsupport
