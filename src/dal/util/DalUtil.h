#pragma once

// Env combined with the line parser: run a command or read a file and get
// its parsed lines, plus the small value readers collectors use on them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/Env.h"
#include "common/exception/Error.h"
#include "common/procParser/Parser.h"

namespace plugin::dal::util {

class DalUtil {
 public:
  DalUtil(std::shared_ptr<env::FactoryEnv> factory, std::shared_ptr<procParser::Parser> parser)
      : factory_(std::move(factory)), parser_(std::move(parser)) {}

  // Runs `program` with `args` and parses its standard output. Errors of
  // the command and of the parser are passed on unchanged.
  [[nodiscard]] Result<procParser::Data> GetCommandData(const procParser::Config& config, const std::string& program,
                                                        const std::vector<std::string>& args) const;
  // Reads and parses a file; it is closed before this returns.
  [[nodiscard]] Result<procParser::Data> GetFileData(const procParser::Config& config, const std::string& path) const;

  // The size in bytes stored under `key` (value and "kB"/"mB"/"gB" unit),
  // 0 when there is none.
  [[nodiscard]] static std::int64_t GetDataFromMap(const procParser::Data& data, std::string_view key);
  // The second value of the line stored under `key`, without surrounding
  // double quotes and white space; empty when there is none.
  [[nodiscard]] static std::string ExtractValue(const procParser::Data& data, std::string_view key);
  // The text without any double quote or backslash, trimmed.
  [[nodiscard]] static std::string SanitizeString(std::string_view text);

 private:
  std::shared_ptr<env::FactoryEnv> factory_;
  std::shared_ptr<procParser::Parser> parser_;
};

}  // namespace plugin::dal::util
