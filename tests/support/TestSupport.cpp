/*
 * Helpers for tests that work on real files, look up installed programs or need very deep XML;
 * apart from the directory a TempDir owns, they keep no state between calls.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "asset-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern must be writable and is copied to path_ only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

bool LongTests() {
  const char* value = std::getenv("ASSET_LONG_TESTS");  // NOLINT(concurrency-mt-unsafe): nothing sets it
  return value != nullptr && std::string(value) == "1";
}

std::string RealTool(const std::string& name) {
  for (const char* dir : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    // Directories can pass X_OK too, hence the second check.
    if (::access(path.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(path)) {
      return path.string();
    }
  }
  return "";
}

std::string DeeplyNested(int depth, const std::string& inner) {
  std::string xml;
  // Each level adds 3 + 4 characters: depth 2 around "x" takes 15.
  xml.reserve(static_cast<std::size_t>(depth) * 7 + inner.size());
  for (int i = 0; i < depth; ++i) {
    xml += "<e>";
  }
  xml += inner;
  for (int i = 0; i < depth; ++i) {
    xml += "</e>";
  }
  return xml;
}

}  // namespace testsupport
