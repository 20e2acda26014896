// Request bodies: base64 text holding a scheduled task or the
// full-inventory instruction.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "common/json/SerializerJSON.h"
#include "common/plugin/protocol/Protocol.h"
#include "resourceModel/agent/WebhookScheduleTask.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  auto deserializer = json::GetDeserializerJSON();
  // Plain JSON as well, so that the fuzzer reaches the record reader
  // without having to learn base64 first.
  resourceModel::agent::WebhookScheduleTask plain;
  (void)deserializer->ReadString(&plain, text);
  auto [decoded, err] = protocol::Base64Decode(text);
  if (err) {
    return 0;
  }
  resourceModel::agent::WebhookScheduleTask task;
  (void)deserializer->ReadString(&task, decoded);
  resourceModel::agent::TaskInput input;
  (void)deserializer->ReadString(&input, decoded);
  return 0;
}
