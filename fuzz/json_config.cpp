// The configuration file as the plugin reads it into its record.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "common/json/SerializerJSON.h"
#include "model/AssetPluginConfig.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  model::AssetPluginConfig config;
  (void)json::GetDeserializerJSON()->ReadString(&config, fuzz::AsText(data, size));
  return 0;
}
