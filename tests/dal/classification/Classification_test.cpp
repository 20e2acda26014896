/*
 * Checks how an endpoint is classed as "Virtual" or "Physical" and how the hypervisor's name is
 * obtained. A positive detector answer is enough by itself; otherwise three texts are searched for
 * marks of a virtual machine, and "Physical" is what remains.
 */
#include "dal/classification/Classification.h"

#include <gtest/gtest.h>

#include "support/FakeMachine.h"

namespace plugin::dal::classification {
namespace {

TEST(EndpointClassification, DetectorFirstThenTheThreeTexts) {
  struct Case {
    std::string name;
    bool hypervisor;
    std::string product, model, serial, want;
  };
  // The first text carries vendor names in these rows. The serial number matches as "VMW" or with
  // "VMware-" in front, and case counts: "vmware-56 4d" stays "Physical".
  const Case cases[] = {
      {"detector", true, "", "", "", "Virtual"},
      {"vendor VMware", false, "VMware, Inc.", "", "", "Virtual"},
      {"vendor kvm", false, "QEMU KVM", "", "", "Virtual"},
      {"product Virtual Machine", false, "Microsoft Corporation", "Virtual Machine", "", "Virtual"},
      {"serial VMware-", false, "", "", "VMware-56 4d", "Virtual"},
      {"serial VMW exactly", false, "", "", "VMW", "Virtual"},
      {"lower-case serial", false, "", "", "vmware-56 4d", "Physical"},
      {"plain server", false, "Dell Inc.", "PowerEdge R6515", "7N62AI2", "Physical"},
      {"all empty (Arm)", false, "", "", "", "Physical"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsEndpointPhysicalOrVirtual(c.hypervisor, c.product, c.model, c.serial), c.want) << c.name;
  }
}

TEST(EndpointClassification, HypervisorNameFromTheContextsDetector) {
  testsupport::FakeMachine machine("sysinfo/dell-r6515");
  EXPECT_EQ(GetHypervisorName(*machine.context), "");
  // The detector is a plain function pointer in the context, so the test can swap it between
  // calls; a null pointer gives an empty name.
  machine.context->DetectHypervisor = &testsupport::KvmHypervisor;
  EXPECT_EQ(GetHypervisorName(*machine.context), "KVM");
  machine.context->DetectHypervisor = nullptr;
  EXPECT_EQ(GetHypervisorName(*machine.context), "") << "no detector, nothing reported";
}

}  // namespace
}  // namespace plugin::dal::classification
