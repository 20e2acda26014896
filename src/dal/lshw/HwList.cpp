/*
 * Decodes lshw class output into a tree of Node values. Both readHwList functions obtain the text,
 * wrap a failure to get it in the same error and hand the text to ParseHwList, which loads the XML
 * and fills the list through the recursive ReadNode. getRequiredNode searches such a decoded tree,
 * whereas ElementText works directly on an XML element.
 */
#include "dal/lshw/HwList.h"

#include <pugixml.hpp>

#include "common/exception/Exception.h"
#include "common/text/Text.h"

namespace plugin::dal::lshw {

namespace {

// Replaces `field` when the element has the child `name`.
void ReadText(const pugi::xml_node& element, const char* name, std::string& field) {
  // A child that is present but empty still replaces the field, with an empty string; only a
  // missing child leaves it alone.
  if (const pugi::xml_node child = element.child(name)) {
    field = child.text().get();
  }
}

void ReadAttribute(const pugi::xml_node& element, const char* name, std::string& field) {
  if (const pugi::xml_attribute attribute = element.attribute(name)) {
    field = attribute.value();
  }
}

// Deeper nesting than any real machine has is refused rather than risk the
// stack.
constexpr int kMaxNodeDepth = 256;

// Reads one "node" element into `node`: values it has replace those held,
// its lists are appended.
Error ReadNode(const pugi::xml_node& element, Node& node, int depth = 0) {
  if (depth > kMaxNodeDepth) {
    return MakeError("lshw: nodes nested too deeply");
  }
  ReadAttribute(element, "class", node.Class);
  ReadAttribute(element, "id", node.ID);
  ReadText(element, "description", node.Desc);
  ReadText(element, "vendor", node.Vendor);
  ReadText(element, "product", node.Product);
  ReadText(element, "version", node.Version);
  ReadText(element, "serial", node.Serial);
  // A node without a size keeps the number already held. A size that does not parse fails the
  // whole decode, since the error is handed up through every level.
  if (const pugi::xml_node size = element.child("size")) {
    const std::string_view digits = text::Trim(size.text().get());
    auto value = text::ParseInt<std::int64_t>(digits);
    if (!value) {
      return Errorf("strconv.ParseInt: parsing %q: invalid syntax", digits);
    }
    node.SizeInBytes = *value;
  }
  for (const pugi::xml_node name : element.children("logicalname")) {
    node.LogName.emplace_back(name.text().get());
  }
  for (const pugi::xml_node capabilities : element.children("capabilities")) {
    for (const pugi::xml_node capability : capabilities.children("capability")) {
      node.Capabilities.push_back({capability.attribute("id").value(), capability.text().get()});
    }
  }
  for (const pugi::xml_node child : element.children("node")) {
    // Each nested node gets a fresh Node, so siblings never mix their values; merging happens only
    // for the nodes right under the root.
    Node decoded;
    if (Error err = ReadNode(child, decoded, depth + 1)) {
      return err;
    }
    node.Nodelist.push_back(std::move(decoded));
  }
  return nullptr;
}

}  // namespace

std::string ElementText(const pugi::xml_node& element) {
  std::string out;
  pugi::xml_node node = element.first_child();
  while (node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      out += node.value();
    } else if (node.type() == pugi::node_element && node.first_child()) {
      // For <a>x<b>y</b>z</a> the walk takes x, enters b for y, climbs back to b, moves on to z
      // and returns "xyz".
      node = node.first_child();
      continue;
    }
    while (!node.next_sibling()) {
      node = node.parent();
      // Checked right after each climb, so that the walk ends at the starting element and does not
      // run on into its siblings.
      if (node == element) {
        return out;
      }
    }
    node = node.next_sibling();
  }
  return out;
}

Result<List> ParseHwList(std::string_view xml) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    return {{}, Errorf("XML syntax error at offset %d: %s", parsed.offset, parsed.description())};
  }
  const pugi::xml_node root = document.document_element();
  // The views made by FullTree::ClassView have this root too. A full listing whose root is a bare
  // "node" is refused here.
  if (std::string_view(root.name()) != "list") {
    return {{}, Errorf("expected element type <list> but have <%s>", root.name())};
  }
  List list;
  for (const pugi::xml_node element : root.children("node")) {
    // All top-level nodes share one target: with products A and then B, Product ends as B, while
    // LogName holds the names of both.
    if (Error err = ReadNode(element, list.Node)) {
      return {{}, err};
    }
  }
  return {std::move(list), nullptr};
}

Result<List> readHwListForCommand(const core::MachineContext& machine, const std::string& commandLine) {
  auto [output, err] = machine.Env->GetEnv()->ExecuteBash(commandLine);
  if (err) {
    return {{}, exception::New("ErrExecuteCommandFailed", err)};
  }
  return ParseHwList(output);
}

Result<List> readHwListForClass(const core::MachineContext& machine, const std::string& nodeClass,
                                const std::string& commandLine, std::chrono::milliseconds limit) {
  auto [output, err] = core::ListerClassOutput(machine, {nodeClass}, limit, commandLine);
  if (err) {
    return {{}, exception::New("ErrExecuteCommandFailed", err)};
  }
  return ParseHwList(output);
}

// The ID test is a substring match and the class test is exact, so "cache" finds "cache:0" before
// a later "cache:1". The result is a copy that includes the whole subtree, independent of the tree
// searched.
std::optional<Node> getRequiredNode(const Node& node, std::string_view idPart, std::string_view nodeClass) {
  if (node.ID.find(idPart) != std::string::npos && node.Class == nodeClass) {
    return node;
  }
  for (const Node& child : node.Nodelist) {
    if (auto found = getRequiredNode(child, idPart, nodeClass)) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace plugin::dal::lshw
