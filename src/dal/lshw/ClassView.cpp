/*
 * Parses a full lshw listing once and cuts class views out of the resulting tree. FullTree::Parse
 * checks the root and keeps the document; the member ClassView walks it with its own stack, copies
 * the kept nodes into a second document and prints that. The walk only reads the stored tree, so
 * one tree can serve many class lists, while the free ClassView does both steps for a single use.
 */
#include "dal/lshw/ClassView.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include <pugixml.hpp>

#include "common/format/Formatter.h"

namespace plugin::dal::lshw {

namespace {

constexpr const char* kNode = "node";

bool Kept(const pugi::xml_node& node, std::span<const std::string> classes) {
  const std::string_view nodeClass = node.attribute("class").value();
  return std::any_of(classes.begin(), classes.end(), [&](const std::string& c) { return c == nodeClass; });
}

// The node's own attributes and elements, without its child nodes.
void CopyOwn(const pugi::xml_node& from, pugi::xml_node& to) {
  for (const pugi::xml_attribute attribute : from.attributes()) {
    to.append_copy(attribute);
  }
  for (const pugi::xml_node child : from.children()) {
    // Child nodes are left out because the walk in ClassView decides on each of them; copied here,
    // they would appear unfiltered, and kept ones twice.
    if (child.type() != pugi::node_element || std::string_view(child.name()) != kNode) {
      to.append_copy(child);
    }
  }
}

}  // namespace

FullTree::FullTree() : document_(std::make_unique<pugi::xml_document>()) {}
// Defined here and not in the header, where xml_document is only declared: unique_ptr needs the
// complete type to delete it.
FullTree::~FullTree() = default;
FullTree::FullTree(FullTree&&) noexcept = default;
FullTree& FullTree::operator=(FullTree&&) noexcept = default;

Result<FullTree> FullTree::Parse(std::string_view xml) {
  FullTree tree;
  const pugi::xml_parse_result parsed = tree.document_->load_buffer(xml.data(), xml.size());
  if (!parsed) {
    return {FullTree(), Errorf("XML syntax error at offset %d: %s", parsed.offset, parsed.description())};
  }
  const std::string_view root = tree.document_->document_element().name();
  if (root != kNode && root != "list") {
    return {FullTree(), Errorf("expected element type <node> but have <%s>", root)};
  }
  return {std::move(tree), nullptr};
}

std::string FullTree::ClassView(std::span<const std::string> classes) const {
  pugi::xml_document view;
  pugi::xml_node list = view.append_child("list");
  // Walked without recursion: the listing is outside input, and its depth
  // is whatever it says.
  struct Step {
    pugi::xml_node next;  // the next node of this level to visit
    pugi::xml_node into;  // where the kept nodes of this level go
  };
  const pugi::xml_node root = document_->document_element();
  // A "node" root is itself a candidate for the view, while a "list" root is only a wrapper, so
  // the walk starts at its first node.
  std::vector<Step> steps{{std::string_view(root.name()) == kNode ? root : root.child(kNode), list}};
  while (!steps.empty()) {
    Step& step = steps.back();
    if (!step.next) {
      steps.pop_back();
      continue;
    }
    const pugi::xml_node node = step.next;
    pugi::xml_node into = step.into;
    // Advance before the push below: step refers into the vector, and push_back may move its
    // elements. That is also why node and into are copies.
    step.next = node.next_sibling(kNode);
    if (Kept(node, classes)) {
      into = into.append_child(kNode);
      CopyOwn(node, into);
    }
    // A dropped node passes on its parent's target. With only "memory" asked for, a memory node
    // under a bus node under a system node lands directly in the list.
    steps.push_back({node.child(kNode), into});
  }
  std::ostringstream out;
  view.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return std::move(out).str();
}

Result<std::string> ClassView(std::string_view fullXml, std::span<const std::string> classes) {
  auto [tree, err] = FullTree::Parse(fullXml);
  if (err) {
    return {"", err};
  }
  return {tree.ClassView(classes), nullptr};
}

}  // namespace plugin::dal::lshw
