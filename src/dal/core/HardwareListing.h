#pragma once

// The hardware lister is slow (it probes the whole machine whatever it is
// asked to print), and several collectors read it. A full inventory runs it
// once and the collectors take their class views from that one run; a
// collector run on its own (a category route, a test) runs its own class.

#include <chrono>
#include <string>
#include <vector>

#include "common/exception/Error.h"

namespace plugin::dal::core {

struct MachineContext;

// The run's one listing of the whole machine.
class HardwareListing {
 public:
  virtual ~HardwareListing() = default;
  // What a class run of the lister ("-c" with `classes` joined by commas)
  // would have printed, derived from the one listing, waiting for it at most
  // `limit`. The error is the listing's own failure (it could not be run,
  // failed, or did not end in time); a listing that printed nothing
  // readable gives an empty text, as a class run that printed nothing does.
  [[nodiscard]] virtual Result<std::string> ClassOutput(const std::vector<std::string>& classes,
                                                        std::chrono::milliseconds limit) const = 0;
};

// The lister's output for `classes`: the run's listing when the context has
// one, else "lshw -c <classes> -quiet -xml" run directly.
[[nodiscard]] Result<std::string> ListerClassOutput(const MachineContext& machine,
                                                    const std::vector<std::string>& classes,
                                                    std::chrono::milliseconds limit);

// The same, where the collector's own run is `commandLine` through bash.
[[nodiscard]] Result<std::string> ListerClassOutput(const MachineContext& machine,
                                                    const std::vector<std::string>& classes,
                                                    std::chrono::milliseconds limit, const std::string& commandLine);

}  // namespace plugin::dal::core
