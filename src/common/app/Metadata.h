#pragma once

#include <cstdint>
#include <string>

#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"
#include "common/timeutil/Time.h"

namespace plugin::app {

struct SymanticVersion {
  std::int64_t Major = 0;
  std::int64_t Minor = 0;
  std::int64_t Patch = 0;
  std::int64_t Build = 0;
  // "major.minor.patch.build".
  [[nodiscard]] std::string String() const;
};

struct FixedFileInfo {
  SymanticVersion FileVersion;
  SymanticVersion ProductVersion;
  std::string FileType;
};

struct StringFileInfo {
  std::string Description;
  std::string Copyright;
  std::string Filename;
  std::string ProductVersion;
  std::string ProductName;
};

// The build metadata: parsed once from the text embedded in the program.
struct Metadata {
  FixedFileInfo fixedFileInfo;
  StringFileInfo stringFileInfo;
  Time RunningSince;
  Time CompiledOn;
  std::string BuildSHA;
};

// The record the Version command prints.
struct Version {
  std::string Name;
  std::string FileVersion;
  std::string ProductVersion;
  Time LastModifiedOn;
  std::string BuildSHA;
  Time CompiledOn;
  Time RunningSince;

  // Compact JSON with the keys in record order.
  [[nodiscard]] std::string ToJson() const;
};

// The cached metadata and the error of parsing the embedded text.
[[nodiscard]] Result<const Metadata*> GetMetadata();
[[nodiscard]] Result<Version> CreateVersion();
// Writes the compact JSON of CreateVersion() with no line end after it.
[[nodiscard]] Error WriteVersion(Writer& out);

// The embedded metadata text; exposed for tests of the parser.
[[nodiscard]] Result<Metadata> ParseMetadata(std::string_view text);

}  // namespace plugin::app
