// The path router: templates and a request target from the input, one per
// line, the last line being the target.

#include "common/plugin/protocol/Router.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::AsText(data, size);
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 16) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  if (lines.empty()) {
    return 0;
  }
  protocol::Router router;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    (void)router.Add(lines[i]);
  }
  (void)router.Add("/asset/{name}");
  (void)router.MatchTarget(lines.back());
  (void)router.Match(lines.back());
  (void)protocol::TargetPath(lines.back());
  return 0;
}
