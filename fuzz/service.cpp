// The service managers' listings: systemctl's units and initctl's jobs,
// and a unit file's key=value lines.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "dal/service/ServiceDal.h"

using namespace plugin;
namespace service = plugin::dal::service;

// Passes the same text to the systemd list parser, to two readers of lines split at spaces, and to
// the unit file reader, which takes a map built from lines split at equals signs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  auto parser = procParser::ParserFactory().GetParser();
  StringReader output{std::string(text)};
  (void)service::ParseSystemDList(*parser, output);
  const auto lines = fuzz::ParseLines(fuzz::SeparatorConfig(" "), text);
  (void)service::SystemDListFromLines(lines);
  (void)service::UpstartJobsFromLines(lines);
  std::map<std::string, std::string> unit;
  for (const auto& line : fuzz::ParseLines(fuzz::SeparatorConfig("="), text).Lines) {
    // Values[1] exists only from two values on; a repeated key keeps its last value.
    if (line.Values.size() >= 2) {
      unit[line.Values[0]] = line.Values[1];
    }
  }
  (void)service::FromUnitFile("cron", "active", unit);
  return 0;
}
