// smartctl's device report, and a line of the smart drive list.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/raid/RaidControllerDal.h"

using namespace plugin;
namespace raid = plugin::dal::raid;

// Parses one input as a report twice, with "sat" and with an empty string, then its first line as
// a drive list entry, dropping every result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  const auto report = fuzz::ParseLines(fuzz::SeparatorConfig(":"), text);
  (void)raid::SmartInfoFromReport(report, "sat");
  (void)raid::SmartInfoFromReport(report, "");
  // Without a newline, find gives npos and the whole text is taken.
  const auto firstLine = text.substr(0, text.find('\n'));
  (void)raid::ParseSmartLine(firstLine);
  return 0;
}
