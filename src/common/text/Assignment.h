#pragma once

// KEY=VALUE lines, the form of shell-style variable files (os-release,
// locale, sysconfig), systemd's unit and lease files, and the properties of
// udev's database. Every reader of such lines splits them here, so that
// they all agree on where a key ends and what is trimmed.

#include <optional>
#include <string_view>
#include <vector>

namespace plugin::text {

struct Assignment {
  std::string_view key;
  std::string_view value;

  bool operator==(const Assignment&) const = default;
};

// `line` split at its first "=", key and value trimmed of white space (a
// value may hold more "="); nothing for a line without "=".
[[nodiscard]] std::optional<Assignment> SplitAssignment(std::string_view line);

// A line of a KEY=VALUE text that says something: the line trimmed, and
// its assignment (nothing when it has no "=").
struct AssignmentLine {
  std::string_view line;
  std::optional<Assignment> assignment;

  bool operator==(const AssignmentLine&) const = default;
};

// The lines of `text` in order, without blank lines and comments (a "#"
// first). Views into `text`.
[[nodiscard]] std::vector<AssignmentLine> ReadAssignments(std::string_view text);

}  // namespace plugin::text
