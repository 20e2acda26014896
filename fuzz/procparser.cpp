// The line parser in its three modes, with the settings the collectors use
// and the size readers over the result.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the key field and the empty-line rule, so that
  // "index out of range" is reached as well.
  const int keyField = data[0] & 0x03;
  const bool ignoreEmpty = (data[0] & 0x04) != 0;
  const auto text = fuzz::AsText(data + 1, size - 1);

  auto keyValue = fuzz::KeyValueConfig(ignoreEmpty);
  keyValue.KeyField = keyField;
  const auto meminfo = fuzz::ParseLines(keyValue, text);
  (void)procParser::GetBytes(meminfo, "MemTotal");
  (void)procParser::GetInt64(meminfo, "MemFree");

  procParser::Config tabular;
  tabular.ParserMode = procParser::ModeTabular;
  tabular.KeyField = keyField;
  tabular.IgnoreNewLine = ignoreEmpty;
  (void)fuzz::ParseLines(tabular, text);

  for (const char* separator : {"=", " ", ":", "", "::"}) {
    (void)fuzz::ParseLines(fuzz::SeparatorConfig(separator, keyField, ignoreEmpty), text);
  }
  return 0;
}
