#pragma once

// The structures of a real SMBIOS dump under tests/fixtures/smbios/dumps,
// decoded as the machine's table would be.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dal/smbios/Smbios.h"
#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace testsupport {

inline std::vector<plugin::dal::smbios::Structure> DumpStructures(const std::string& name) {
  const std::string bytes = ReadFile(Fixture("smbios/dumps/" + name + "-dump.bin"));
  const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  auto [structures, err] = plugin::dal::smbios::DecodeImage(image);
  EXPECT_FALSE(err) << name << ": " << err.Text();
  return structures;
}

}  // namespace testsupport
