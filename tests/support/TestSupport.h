#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh, empty directory under the system's temporary folder, removed
// when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

[[nodiscard]] std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// The names of the entries of `folder`, sorted.
[[nodiscard]] std::vector<std::string> EntryNames(const std::filesystem::path& folder);

// `inner` wrapped in `depth` nested <e> elements: XML deeper than a
// recursive reader's stack holds.
[[nodiscard]] std::string DeeplyNested(int depth, const std::string& inner);

// Whether the long variants of the robustness tests run (ASSET_LONG_TESTS=1).
[[nodiscard]] bool LongTests();

// Where this machine has the program `name` (a regular, executable file in
// one of the usual folders); empty when it has none.
[[nodiscard]] std::string RealTool(const std::string& name);

}  // namespace testsupport
