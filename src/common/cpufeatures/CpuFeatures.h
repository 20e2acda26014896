#pragma once

#include <string>
#include <string_view>

namespace plugin::cpufeatures {

// What the processor says about running under a hypervisor.
struct HypervisorInfo {
  bool present = false;
  std::string name;  // empty when none is reported
};

// Asks the processor once (CPUID on x86: the hypervisor-present bit of
// leaf 1 and the hypervisor vendor leaf); processors without CPUID, such as
// 32-bit Arm, report nothing.
[[nodiscard]] const HypervisorInfo& DetectHypervisor();

// The name for a 12-byte hypervisor vendor signature, or the signature
// itself (trimmed) when it is not a known one.
[[nodiscard]] std::string HypervisorNameFor(std::string_view signature);

}  // namespace plugin::cpufeatures
