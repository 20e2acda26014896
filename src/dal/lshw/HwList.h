#pragma once

// The reader of the hardware lister's XML ("lshw -c <class> -xml"): the
// firmware collectors' fall-back source.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"

namespace pugi {
class xml_node;
}

namespace plugin::dal::lshw {

struct Capability {
  std::string ID;
  std::string Text;

  bool operator==(const Capability&) const = default;
};

struct Node {
  std::string Class;
  std::string ID;
  std::string Desc;
  std::string Vendor;
  std::string Product;
  std::string Version;
  std::string Serial;
  std::int64_t SizeInBytes = 0;
  std::vector<std::string> LogName;
  std::vector<Capability> Capabilities;
  std::vector<Node> Nodelist;

  bool operator==(const Node&) const = default;
};

struct List {
  lshw::Node Node;

  bool operator==(const List&) const = default;
};

// Decodes the output: the root must be "list"; every "node" right under it
// is read into the list's one node, in document order, a later element's
// values replacing earlier ones it has and its lists appended.
[[nodiscard]] Result<List> ParseHwList(std::string_view xml);

// Runs `commandLine` through bash and decodes its output; a command that
// fails is an "ErrExecuteCommandFailed" error with the command's error
// inside.
[[nodiscard]] Result<List> readHwListForCommand(const core::MachineContext& machine, const std::string& commandLine);
// The same for the class run `commandLine` of `nodeClass`, taken from the
// run's hardware listing when the context has one (waiting at most `limit`).
[[nodiscard]] Result<List> readHwListForClass(const core::MachineContext& machine, const std::string& nodeClass,
                                              const std::string& commandLine, std::chrono::milliseconds limit);

// All text inside an element, nested elements included, in document
// order. Walks the tree without recursion: the lister's output is outside
// input, and nesting as deep as it likes must not exhaust the stack.
[[nodiscard]] std::string ElementText(const pugi::xml_node& element);

// The first node, depth first in document order from `node` itself, whose
// ID contains `idPart` and whose class is `nodeClass`; the children of a
// matching node are not searched.
[[nodiscard]] std::optional<Node> getRequiredNode(const Node& node, std::string_view idPart,
                                                  std::string_view nodeClass);

}  // namespace plugin::dal::lshw
