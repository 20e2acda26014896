/*
 * Splits KEY=VALUE text into views: ReadAssignments takes lines from a Lexer and hands those it
 * keeps to SplitAssignment.
 */
#include "common/text/Assignment.h"

#include "common/text/Lexer.h"
#include "common/text/Text.h"

namespace plugin::text {

std::optional<Assignment> SplitAssignment(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  // "a = b=c" gives "a" and "b=c"; "=x" gives an empty key, not nothing.
  return Assignment{TrimSpace(line.substr(0, equals)), TrimSpace(line.substr(equals + 1))};
}

std::vector<AssignmentLine> ReadAssignments(std::string_view text) {
  std::vector<AssignmentLine> lines;
  Lexer lexer(text);
  while (!lexer.IsEof()) {
    const std::string_view line = TrimSpace(lexer.ConsumeLine());
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    lines.push_back({line, SplitAssignment(line)});
  }
  return lines;
}

}  // namespace plugin::text
