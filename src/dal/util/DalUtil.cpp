/*
 * Opens a reader on a command's output or on a file through the environment, feeds it to the line
 * parser, and cleans up single values from the result.
 */
#include "dal/util/DalUtil.h"

#include "common/text/Text.h"

namespace plugin::dal::util {

Result<procParser::Data> DalUtil::GetCommandData(const procParser::Config& config, const std::string& program,
                                                 const std::vector<std::string>& args) const {
  auto [reader, err] = factory_->GetEnv()->GetCommandReader(program, args);
  if (err) {
    return {{}, err};
  }
  // The reader is held by this scope, so it stays alive for the whole parse that draws on it.
  return parser_->Parse(config, *reader);
}

Result<procParser::Data> DalUtil::GetFileData(const procParser::Config& config, const std::string& path) const {
  auto [reader, err] = factory_->GetEnv()->GetFileReader(path);
  if (err) {
    return {{}, err};
  }
  return parser_->Parse(config, *reader);
}

std::int64_t DalUtil::GetDataFromMap(const procParser::Data& data, std::string_view key) {
  return procParser::GetBytes(data, key);
}

std::string DalUtil::ExtractValue(const procParser::Data& data, std::string_view key) {
  const auto found = data.Map.find(key);
  if (found == data.Map.end()) {
    return "";
  }
  // Quotes are stripped before white space, so blanks just inside them go too: a second value of
  // `" X1 "` gives `X1`.
  return std::string(text::TrimSpace(text::Trim(text::FieldOr(found->second.Values, 1), "\"")));
}

std::string DalUtil::SanitizeString(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (c != '"' && c != '\\') {
      kept += c;
    }
  }
  // Trimming comes last because dropping the quotes can expose blanks: `" A\B "` gives `AB`.
  return std::string(text::TrimSpace(kept));
}

}  // namespace plugin::dal::util
