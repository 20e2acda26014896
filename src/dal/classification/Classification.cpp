/*
 * Decides whether the machine is virtual from its hypervisor report and identity strings; one
 * match is enough, and "Physical" is what remains when nothing matches.
 */
#include "dal/classification/Classification.h"

#include <algorithm>
#include <initializer_list>

#include "common/text/Text.h"

namespace plugin::dal::classification {

namespace {

bool ContainsAny(std::string_view value, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [value](std::string_view word) { return text::ContainsIgnoreCase(value, word); });
}

}  // namespace

std::string IsEndpointPhysicalOrVirtual(bool hypervisorPresent, std::string_view product, std::string_view model,
                                        std::string_view serial) {
  if (hypervisorPresent) {
    return "Virtual";
  }
  // The words match anywhere in any case, but the serial prefixes are case-sensitive and must
  // start the text. "kvm" counts in `product` only.
  if (ContainsAny(product, {"vmware", "virtual", "kvm"}) || ContainsAny(model, {"virtual", "vmware"}) ||
      serial.starts_with("VMware-") || serial.starts_with("VMW")) {
    return "Virtual";
  }
  return "Physical";
}

std::string GetHypervisorName(const core::MachineContext& machine) {
  return machine.Hypervisor().name;
}

}  // namespace plugin::dal::classification
