/*
 * Checks the reading of KEY=value text, by single line and as a whole, where each remaining line
 * is given trimmed together with its assignment, if it has one.
 */
#include "common/text/Assignment.h"

#include <gtest/gtest.h>

namespace plugin::text {
namespace {

TEST(Assignment, LinesAreSplitAtTheFirstEqualsAndTrimmed) {
  struct Case {
    std::string_view line;
    std::optional<Assignment> want;
  };
  // Later equals signs belong to the value, as in --address=systemd:, and blanks inside a value
  // stay.
  const Case cases[] = {
      {"KEY=value", Assignment{"KEY", "value"}},
      {"  KEY \t=  two words \r", Assignment{"KEY", "two words"}},
      {"ExecStart=/usr/bin/daemon --address=systemd:", Assignment{"ExecStart", "/usr/bin/daemon --address=systemd:"}},
      {"KEY=", Assignment{"KEY", ""}},
      {"=value", Assignment{"", "value"}},
      {"no assignment here", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitAssignment(c.line), c.want) << c.line;
  }
}

TEST(Assignment, BlankLinesAndCommentsAreLeftOut) {
  const std::string_view text =
      "# a comment\n"
      "NAME=\"Debian GNU/Linux\"\r\n"
      "\n"
      "   # an indented comment\n"
      "  \t \n"
      "a line without an equals sign\n"
      "ID=debian";
  // A line without an equals sign keeps its entry, so a caller can report it, while blanks and
  // comments leave none. Quotes are not removed.
  const std::vector<AssignmentLine> want = {
      {"NAME=\"Debian GNU/Linux\"", Assignment{"NAME", "\"Debian GNU/Linux\""}},
      {"a line without an equals sign", std::nullopt},
      {"ID=debian", Assignment{"ID", "debian"}},
  };
  EXPECT_EQ(ReadAssignments(text), want);
  EXPECT_TRUE(ReadAssignments("").empty());
}

}  // namespace
}  // namespace plugin::text
