#pragma once

// What a class run of the hardware lister ("lshw -c <classes> -xml") prints,
// derived from its full listing ("lshw -xml"). The lister prints every node
// whose class is asked for, with all its own elements; a node not asked for
// is left out and its children take its place, so a kept node nests the
// kept nodes below it however deep they are; the kept nodes are wrapped in
// one "list" element.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/exception/Error.h"

namespace pugi {
class xml_document;
}  // namespace pugi

namespace plugin::dal::lshw {

// The full listing, parsed: its root is the machine's "node", or a "list"
// of nodes as older listers print it.
class FullTree {
 public:
  FullTree();
  ~FullTree();
  FullTree(FullTree&&) noexcept;
  FullTree& operator=(FullTree&&) noexcept;
  FullTree(const FullTree&) = delete;
  FullTree& operator=(const FullTree&) = delete;

  // Fails on malformed XML and on a root that is neither "node" nor "list".
  [[nodiscard]] static Result<FullTree> Parse(std::string_view xml);

  // The class run's output for `classes` (as the lister names them): a
  // "list" element holding the kept nodes. Safe to call from several
  // threads at once.
  [[nodiscard]] std::string ClassView(std::span<const std::string> classes) const;

 private:
  std::unique_ptr<pugi::xml_document> document_;
};

// Parses `fullXml` and derives the view of `classes` from it.
[[nodiscard]] Result<std::string> ClassView(std::string_view fullXml, std::span<const std::string> classes);

}  // namespace plugin::dal::lshw
