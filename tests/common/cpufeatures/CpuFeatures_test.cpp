/*
 * Checks how a raw hypervisor signature becomes a display name and that detection hands out one
 * shared result.
 */
#include "common/cpufeatures/CpuFeatures.h"

#include <gtest/gtest.h>

namespace plugin::cpufeatures {
namespace {

TEST(HypervisorNameFor, KnownSignaturesAndRawOnes) {
  using namespace std::string_view_literals;
  EXPECT_EQ(HypervisorNameFor("VMwareVMware"), "VMware");
  // The sv literal keeps the embedded zero bytes; a plain literal would end at the first one and
  // leave the padding untested.
  EXPECT_EQ(HypervisorNameFor("KVMKVMKVM\0\0\0"sv), "KVM");
  EXPECT_EQ(HypervisorNameFor("Microsoft Hv"), "Microsoft Hyper-V");
  EXPECT_EQ(HypervisorNameFor(" NewVisor \0\0"sv), "NewVisor");
  EXPECT_EQ(HypervisorNameFor(std::string(12, '\0')), "");
}

TEST(DetectHypervisor, AnswersTheSameEveryTime) {
  const HypervisorInfo& first = DetectHypervisor();
  // Compares addresses, so an equal copy would not pass.
  EXPECT_EQ(&first, &DetectHypervisor());
#if !defined(__x86_64__) && !defined(__i386__)
  EXPECT_FALSE(first.present) << "processors without CPUID report nothing";
  EXPECT_EQ(first.name, "");
#endif
}

}  // namespace
}  // namespace plugin::cpufeatures
