// The status file and configuration updates: any JSON object read into
// the generic map, then written back in the files' form.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "common/json/SerializerJSON.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  json::Value map = json::Value::object();
  json::MapDecodable target(map);
  if (json::GetDeserializerJSON()->ReadString(&target, text)) {
    return 0;
  }
  (void)json::EncodeIndented(json::ValueEncodable(map));
  // The raw readers the record decoders walk the same text with.
  const auto first = json::FirstValue(text);
  for (const auto& member : json::RawMembers(first)) {
    (void)json::RawKindName(member.raw);
  }
  (void)json::RawElements(first);
  return 0;
}
