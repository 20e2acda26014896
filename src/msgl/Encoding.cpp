#include "msgl/Encoding.h"

#include "common/hash/Md5.h"

namespace plugin::msgl {

Result<std::string> MarshalJSON(const json::Encodable& value) {
  auto result = resourceModel::Encode(value, json::WriterOptions{.escapeHtml = false, .indent = "   "});
  if (result.err) {
    return result;
  }
  result.value += '\n';
  return result;
}

std::string GetMD5OnData(const json::Encodable& value) {
  auto [text, err] = resourceModel::Encode(value, json::WriterOptions{.escapeHtml = true, .indent = ""});
  if (err) {
    return "";
  }
  return hash::Md5Hex(text);
}

}  // namespace plugin::msgl
