#include "dal/util/DalUtil.h"

namespace plugin::dal::util {

Result<procParser::Data> DalUtil::GetCommandData(const procParser::Config& config, const std::string& program,
                                                 const std::vector<std::string>& args) const {
  auto [reader, err] = factory_->GetEnv()->GetCommandReader(program, args);
  if (err) {
    return {{}, err};
  }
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
  if (found == data.Map.end() || found->second.Values.size() < 2) {
    return "";
  }
  std::string_view value = found->second.Values[1];
  while (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
  }
  while (!value.empty() && value.back() == '"') {
    value.remove_suffix(1);
  }
  return std::string(procParser::TrimSpace(value));
}

std::string DalUtil::SanitizeString(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (c != '"' && c != '\\') {
      kept += c;
    }
  }
  return std::string(procParser::TrimSpace(kept));
}

}  // namespace plugin::dal::util
