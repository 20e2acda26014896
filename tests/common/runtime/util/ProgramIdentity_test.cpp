/*
 * Checks how a program path is split into name and folder, and how the process finds its own name
 * and the host's. The path that is set belongs to the whole process, so the fallback can only be
 * seen before the first SetProgramPath.
 */
#include "common/runtime/util/ProgramIdentity.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace plugin::runtime {
namespace {

TEST(ProgramIdentity, SplitsThePathAsStarted) {
  struct Case {
    std::string name;
    std::string path;
    std::string wantName;
    std::string wantDir;
  };
  // Folders come out tidied, "./bin" as "bin" and "/opt//x" as "/opt/x", but are not made
  // absolute.
  const Case cases[] = {
      {"absolute", "/opt/x/collector", "collector", "/opt/x"},
      {"relative stays relative", "./bin/collector", "collector", "bin"},
      {"parent kept", "../collector", "collector", ".."},
      {"found on PATH", "collector", "collector", "."},
      {"at the root", "/collector", "collector", "/"},
      {"doubled slashes", "/opt//x/collector", "collector", "/opt/x"},
      {"empty", "", ".", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.wantName) << c.name;
    EXPECT_EQ(DirName(c.path), c.wantDir) << c.name;
  }
}

TEST(ProgramIdentity, FallsBackToTheCommandLineThenKeepsTheSetPath) {
  // Nothing has set the path in this test program yet: the kernel's copy of
  // argv[0] names it.
  EXPECT_EQ(ProgramName(), "common_runtime_util_test");

  SetProgramPath("/opt/x/collector");
  EXPECT_EQ(ProgramName(), "collector");
  EXPECT_EQ(ProgramDir(), "/opt/x");
}

TEST(ProgramIdentity, HostnameIsTheSystemNameAndIgnoresTheFallback) {
  // The last byte is withheld from gethostname and stays zero, so even the longest name is
  // terminated.
  char buffer[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(buffer, sizeof buffer - 1), 0);
  EXPECT_EQ(Hostname("fallback"), buffer);
  EXPECT_EQ(Hostname("other"), buffer);
}

}  // namespace
}  // namespace plugin::runtime
