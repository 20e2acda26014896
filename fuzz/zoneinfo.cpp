// Compiled zone files and the rule string at their end.

#include "dal/os/ZoneInfo.h"

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

using namespace plugin;
namespace os = plugin::dal::os;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::AsText(data, size);
  auto [zone, err] = os::ZoneInfo::Parse(bytes);
  if (!err) {
    for (std::int64_t at : {-(std::int64_t{1} << 40), std::int64_t{-1}, std::int64_t{0}, std::int64_t{1700000000},
                            std::int64_t{4102444800}, std::int64_t{1} << 40}) {
      (void)zone.At(at);
    }
  }
  // The whole input as a rule string too: zone files carry it in their
  // footer, and this reaches it without a valid header.
  auto [rule, ruleErr] = os::ParseZoneRule(bytes.substr(0, 256));
  if (!ruleErr) {
    for (std::int64_t at :
         {-(std::int64_t{1} << 40), std::int64_t{0}, std::int64_t{1700000000}, std::int64_t{1} << 40}) {
      (void)rule.At(at);
    }
  }
  return 0;
}
