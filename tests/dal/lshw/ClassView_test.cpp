/*
 * Checks that ClassView can cut a full lshw listing down to chosen classes so that the result
 * equals what lshw prints when run for those classes alone. The comparison is made twice: on the
 * XML itself, through a form that ignores layout, and on the records that the disk, network,
 * monitor and hardware list parsers read from it. The remaining tests cover the two possible root
 * elements, unreadable input and extreme nesting.
 */
#include "dal/lshw/ClassView.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "common/text/Text.h"
#include "dal/disk/DiskDal.h"
#include "dal/lshw/HwList.h"
#include "dal/monitor/MonitorDal.h"
#include "dal/network/NetworkDal.h"
#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace plugin::dal::lshw {
namespace {

std::string Capture(const std::string& name) {
  return testsupport::ReadFile(testsupport::Fixture("lshw/virtio-vm/" + name));
}

// "disk+volume" names the classes disk and volume.
std::vector<std::string> Classes(const std::string& joined) {
  std::vector<std::string> classes;
  for (const std::string_view name : text::Split(joined, '+')) {
    classes.emplace_back(name);
  }
  return classes;
}

// An element as a text that ignores the layout: name, attributes in order,
// trimmed text, children.
std::string Canonical(const pugi::xml_node& element) {
  // Recurses into child elements, which is fine for the shallow captures. The tests with very deep
  // input do not come through here.
  std::string out = "<" + std::string(element.name());
  for (const pugi::xml_attribute attribute : element.attributes()) {
    // Attributes are added in document order, so two elements that differ only in that order count
    // as different.
    out += " " + std::string(attribute.name()) + "=" + attribute.value();
  }
  out += ">";
  out += text::TrimSpace(element.text().get());
  for (const pugi::xml_node child : element.children()) {
    // Text was added above and comments do not matter, so only elements are followed.
    if (child.type() == pugi::node_element) {
      out += Canonical(child);
    }
  }
  // The closing mark keeps nesting visible. Without it a child and a following sibling would give
  // the same text.
  return out + "</>";
}

std::string CanonicalDocument(const std::string& xml) {
  pugi::xml_document document;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a string.
  EXPECT_TRUE(document.load_string(xml.c_str()));
  return Canonical(document.document_element());
}

// Class runs captured on the same machine as the full listing, by the
// classes they name.
const char* const kClassRuns[] = {"system",
                                  "bus",
                                  "disk+volume",
                                  "display",
                                  "network",
                                  "system+network",
                                  "bridge+network",
                                  "generic",
                                  "processor+memory",
                                  "storage+disk",
                                  "input+communication",
                                  "volume"};

TEST(ClassView, EqualsEveryClassRunOfTheSameMachine) {
  const std::string full = Capture("full.xml");
  // The name serves twice: split at "+" it gives the classes to select, and unsplit it is part of
  // the capture's file name. A new entry therefore needs a matching "class-" file.
  for (const std::string name : kClassRuns) {
    auto [view, err] = ClassView(full, Classes(name));
    ASSERT_FALSE(err) << name << ": " << err.Text();
    EXPECT_EQ(CanonicalDocument(view), CanonicalDocument(Capture("class-" + name + ".xml"))) << name;
  }
}

// Each collector's records from the view equal its records from its own
// class run, compared whole.
TEST(ClassView, EachCollectorReadsWhatItsClassRunGives) {
  const std::string full = Capture("full.xml");
  // Keeps only the text. The names used below are all in kClassRuns, so the test above already
  // checks their errors.
  auto view = [&](const std::string& name) { return ClassView(full, Classes(name)).value; };
  auto run = [&](const std::string& name) { return Capture("class-" + name + ".xml"); };

  for (const char* name : {"system", "bus"}) {
    auto fromView = ParseHwList(view(name));
    auto fromRun = ParseHwList(run(name));
    ASSERT_FALSE(fromView.err || fromRun.err) << name;
    EXPECT_EQ(fromView.value, fromRun.value) << name;
  }
  EXPECT_EQ(getRequiredNode(ParseHwList(view("bus")).value.Node, "core", "bus"),
            getRequiredNode(ParseHwList(run("bus")).value.Node, "core", "bus"));
  // The comparison above would also hold if neither side had the node, so its presence is checked
  // separately.
  ASSERT_TRUE(getRequiredNode(ParseHwList(view("bus")).value.Node, "core", "bus"));

  auto disks = disk::hardwareFromText(view("disk+volume"));
  ASSERT_FALSE(disks.err);
  EXPECT_EQ(disks.value, disk::hardwareFromText(run("disk+volume")).value);
  EXPECT_TRUE(disks.value.empty()) << "the lister names the virtio disk virtio1, which the disk selection skips";

  auto networks = network::getNetworkVersion(view("network"));
  ASSERT_FALSE(networks.err);
  EXPECT_EQ(networks.value, network::getNetworkVersion(run("network")).value);
  ASSERT_EQ(networks.value.size(), 1U) << "the adapter; its virtio2 child is no network node by its id";

  auto displays = monitor::DecodeDisplayList(view("display"));
  ASSERT_FALSE(displays.err);
  EXPECT_EQ(displays.value, monitor::DecodeDisplayList(run("display")).value);
}

// Older listers wrap even the full listing in a list; either root gives
// the machine's node.
TEST(ClassView, OlderListingsEitherRoot) {
  // The two files differ in their root: the first has a list, the second does not, and ParseHwList
  // refuses the second when given it directly. Passing it through ClassView first must make it
  // readable.
  const std::pair<const char*, const char*> cases[] = {
      {"lshw/apple-macbookair5-2.xml", "MacBookAir5,2 (System SKU#)"},
      {"lshw/tyan-s2915-server-lshw-b0210.xml", "MCP55"},
  };
  for (const auto& [fixture, product] : cases) {
    auto [view, err] = ClassView(testsupport::ReadFile(testsupport::Fixture(fixture)), Classes("system"));
    ASSERT_FALSE(err) << fixture << ": " << err.Text();
    auto [list, listErr] = ParseHwList(view);
    ASSERT_FALSE(listErr) << fixture;
    EXPECT_EQ(list.Node.Class, "system") << fixture;
    EXPECT_EQ(list.Node.Product, product) << fixture;
    EXPECT_TRUE(list.Node.Nodelist.empty()) << fixture << ": only system nodes are kept";
  }
}

TEST(ClassView, UnreadableListings) {
  // The cut after 4000 characters leaves elements open. The last case is well-formed and even
  // holds a system node, but its root is neither a list nor a node.
  const std::pair<const char*, std::string> cases[] = {
      {"nothing", ""},
      {"cut short", Capture("full.xml").substr(0, 4000)},
      {"another root", "<computer><node class=\"system\"/></computer>"},
  };
  for (const auto& [what, xml] : cases) {
    EXPECT_TRUE(ClassView(xml, Classes("system")).err) << what;
  }
}

TEST(ClassView, DeepNestingIsWalkedWithoutRecursion) {
  // One stack frame for each level would risk overflowing the stack at this depth, so a recursive
  // walk would probably crash rather than fail a check.
  constexpr int kDepth = 200000;
  std::string xml;
  for (int i = 0; i < kDepth; ++i) {
    xml += i % 2 == 0 ? "<node class=\"bridge\">" : "<node class=\"network\"><description>n</description>";
  }
  for (int i = 0; i < kDepth; ++i) {
    xml += "</node>";
  }
  // No node has the class disk, so the whole depth is searched and nothing is kept. That is a
  // success with an empty list, not an error.
  auto [view, err] = ClassView(xml, Classes("disk"));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(view, "<list/>");
}

}  // namespace
}  // namespace plugin::dal::lshw
