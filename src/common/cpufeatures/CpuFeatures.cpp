/*
 * Finds out whether a hypervisor is present and what it is called. Ask reads the CPUID leaves,
 * RegistersText turns three registers into a 12-byte signature, and HypervisorNameFor looks that
 * up in kSignatures. DetectHypervisor keeps the first answer for the life of the process.
 */
#include "common/cpufeatures/CpuFeatures.h"

#include <array>
#include <cstring>

#include "common/text/Text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ASSET_HAVE_CPUID 1
#endif

namespace plugin::cpufeatures {

namespace {

struct Signature {
  std::string_view id;
  std::string_view name;
};

using namespace std::string_view_literals;

// Ids are compared at their full 12 bytes. The sv suffix keeps the three trailing NULs, which a
// plain literal would lose, so that entry would never match.
constexpr std::array<Signature, 10> kSignatures = {{
    {"VMwareVMware", "VMware"},
    {"KVMKVMKVM\0\0\0"sv, "KVM"},
    {"Linux KVM Hv", "KVM"},
    {"Microsoft Hv", "Microsoft Hyper-V"},
    {"XenVMMXenVMM", "Xen"},
    {"TCGTCGTCGTCG", "QEMU"},
    {" prl hyperv ", "Parallels"},
    {"VBoxVBoxVBox", "VirtualBox"},
    {"bhyve bhyve ", "bhyve"},
    {"ACRNACRNACRN", "ACRN"},
}};

#ifdef ASSET_HAVE_CPUID
std::string RegistersText(unsigned a, unsigned b, unsigned c) {
  std::array<char, 12> text{};
  std::memcpy(text.data(), &a, 4);
  std::memcpy(text.data() + 4, &b, 4);
  std::memcpy(text.data() + 8, &c, 4);
  return {text.data(), text.size()};
}

HypervisorInfo Ask() {
  HypervisorInfo info;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
    return info;
  }
  // Leaf 0 spells its vendor in the order ebx, edx, ecx; the hypervisor leaf below uses ebx, ecx,
  // edx.
  const std::string vendor = RegistersText(ebx, edx, ecx);
  // A hypervisor's signature may stand in the processor vendor itself, which counts as present
  // even when the leaf 1 bit is clear.
  for (const auto& s : kSignatures) {
    if (vendor == s.id) {
      info.present = true;
      info.name = std::string(s.name);
    }
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1U << 31)) == 0) {
    return info;
  }
  info.present = true;
  // The hypervisor leaves lie above the standard range; __cpuid does not
  // check the range, which is what is wanted here.
  __cpuid(0x40000000, eax, ebx, ecx, edx);
  // eax holds the highest hypervisor leaf; a lower value means there is no signature to read, and
  // a name found above stays.
  if (eax >= 0x40000000) {
    info.name = HypervisorNameFor(RegistersText(ebx, ecx, edx));
  }
  return info;
}
#else
HypervisorInfo Ask() {
  return {};
}
#endif

}  // namespace

std::string HypervisorNameFor(std::string_view signature) {
  for (const auto& s : kSignatures) {
    if (signature == s.id) {
      return std::string(s.name);
    }
  }
  // An unknown signature is cut at its first NUL, then stripped of spaces: " ab " followed by NULs
  // gives "ab".
  return std::string(text::Trim(signature.substr(0, signature.find('\0')), " "));
}

const HypervisorInfo& DetectHypervisor() {
  static const auto& info = *new HypervisorInfo(Ask());
  return info;
}

}  // namespace plugin::cpufeatures
