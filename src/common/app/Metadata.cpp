/*
 * Turns the embedded version resource and the build constants into one cached Metadata record, and
 * writes part of it as JSON. GetMetadata runs ParseMetadata once per process and adds the start
 * time, revision and build time. CreateVersion copies fields from that record into a Version,
 * whose ToJson gives the text WriteVersion sends out. A parse error is kept with the record and
 * stops both of these.
 */
#include "common/app/Metadata.h"

#include <iostream>
#include <mutex>

#include "common/app/BuildInfo.h"
#include "common/format/Formatter.h"
#include "common/json/JsonValue.h"
#include "common/json/JsonWriter.h"

namespace plugin::app {

namespace {

// The program's version resource. The version numbers and texts are build
// settings of this product.
constexpr std::string_view kEmbeddedMetadata = R"({
  "FixedFileInfo": {
    "FileVersion": {"Major": 1, "Minor": 0, "Patch": 0, "Build": 0},
    "ProductVersion": {"Major": 1, "Minor": 0, "Patch": 0, "Build": 0},
    "FileType": "01"
  },
  "StringFileInfo": {
    "FileDescription": "Inventory plugin for Linux endpoints",
    "LegalCopyright": "Copyright (c) 2026 the asset agent plugin authors",
    "OriginalFilename": "asset_agent_plugin",
    "ProductName": "Asset Agent Plugin",
    "ProductVersion": "1.0.0.0"
  },
  "VarFileInfo": {
    "Translation": {"LangID": "0409", "CharsetID": "04B0"}
  }
})";

Error ReadVersion(const json::Value* value, SymanticVersion& version) {
  // An absent or null version is no error: the numbers keep the values they had, 0 in a fresh
  // record.
  if (value == nullptr || value->is_null()) {
    return nullptr;
  }
  json::ObjectReader reader(*value);
  reader.Read("major", version.Major);
  reader.Read("minor", version.Minor);
  reader.Read("patch", version.Patch);
  reader.Read("build", version.Build);
  return reader.Err();
}

}  // namespace

std::string SymanticVersion::String() const {
  return Sprintf("%v.%v.%v.%v", Major, Minor, Patch, Build);
}

Result<Metadata> ParseMetadata(std::string_view text) {
  Metadata metadata;
  auto [root, err] = json::ParseFirst(text);
  if (err) {
    return {metadata, err};
  }
  json::ObjectReader reader(root);
  // A section that is missing or not an object is skipped without an error of its own, leaving its
  // fields at their defaults.
  if (const json::Value* fixed = reader.Find("FixedFileInfo"); fixed != nullptr && fixed->is_object()) {
    json::ObjectReader fixedReader(*fixed);
    // Each nested reader holds its own error, so SetError hands it up a level; without that, the
    // final reader.Err() would not show a bad field inside a section.
    fixedReader.SetError(ReadVersion(fixedReader.Find("FileVersion"), metadata.fixedFileInfo.FileVersion));
    fixedReader.SetError(ReadVersion(fixedReader.Find("ProductVersion"), metadata.fixedFileInfo.ProductVersion));
    fixedReader.Read("FileType", metadata.fixedFileInfo.FileType);
    reader.SetError(fixedReader.Err());
  }
  if (const json::Value* strings = reader.Find("StringFileInfo"); strings != nullptr && strings->is_object()) {
    json::ObjectReader stringReader(*strings);
    stringReader.Read("FileDescription", metadata.stringFileInfo.Description);
    stringReader.Read("LegalCopyright", metadata.stringFileInfo.Copyright);
    stringReader.Read("OriginalFilename", metadata.stringFileInfo.Filename);
    stringReader.Read("ProductVersion", metadata.stringFileInfo.ProductVersion);
    stringReader.Read("ProductName", metadata.stringFileInfo.ProductName);
    reader.SetError(stringReader.Err());
  }
  return {metadata, reader.Err()};
}

Result<const Metadata*> GetMetadata() {
  struct Loaded {
    std::once_flag once;
    Metadata metadata;
    Error parseErr;
  };
  // Never destroyed, so the pointer handed out stays valid while the process exits.
  static auto& loaded = *new Loaded;
  Metadata& metadata = loaded.metadata;
  Error& parseErr = loaded.parseErr;
  // Concurrent first callers wait here until the record is filled. It is not written again, so
  // later reads need no lock, and a parse error comes back on every call.
  std::call_once(loaded.once, [&metadata, &parseErr] {
    auto [parsed, err] = ParseMetadata(kEmbeddedMetadata);
    metadata = std::move(parsed);
    parseErr = err;
    // This is the time of the first GetMetadata call, not of the process start.
    metadata.RunningSince = Time::Now();
    metadata.BuildSHA = BuildCommitSHA;
    auto [compiled, timeErr] = ParseRFC1123Z(BuildTime);
    // A build time that does not parse is only printed: the current time takes its place and
    // parseErr stays as it was.
    if (timeErr) {
      std::cout << timeErr.Text() << '\n' << std::flush;
      compiled = Time::Now();
    }
    metadata.CompiledOn = compiled;
  });
  return {&metadata, parseErr};
}

Result<Version> CreateVersion() {
  auto [metadata, err] = GetMetadata();
  if (err) {
    return {Version{}, err};
  }
  Version version;
  version.Name = metadata->stringFileInfo.Filename;
  version.FileVersion = metadata->fixedFileInfo.FileVersion.String();
  version.ProductVersion = metadata->stringFileInfo.ProductVersion;
  version.BuildSHA = metadata->BuildSHA;
  version.CompiledOn = metadata->CompiledOn;
  version.RunningSince = metadata->RunningSince;
  return {version, nullptr};
}

std::string Version::ToJson() const {
  std::string out;
  json::JsonWriter writer(out, json::WriterOptions{true, ""});
  writer.BeginObject();
  writer.Key("name");
  writer.String(Name);
  writer.Key("file_version");
  writer.String(FileVersion);
  writer.Key("product_version");
  writer.String(ProductVersion);
  writer.Key("lastModifiedOn");
  writer.Time(LastModifiedOn);
  writer.Key("build_sha");
  writer.String(BuildSHA);
  writer.Key("compiled_on");
  writer.Time(CompiledOn);
  writer.Key("running_since");
  writer.Time(RunningSince);
  writer.EndObject();
  return out;
}

Error WriteVersion(Writer& out) {
  auto [version, err] = CreateVersion();
  // On failure nothing is written to out.
  if (err) {
    return err;
  }
  return out.Write(version.ToJson());
}

}  // namespace plugin::app
