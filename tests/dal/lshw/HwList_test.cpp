/*
 * Covers the reading of lshw XML into a tree of hardware nodes, from the command run down to the
 * text of a single element. ParseHwList builds the tree, getRequiredNode searches it by id and
 * class, and readHwListForCommand puts a command run in front of the parser. ElementText is tested
 * on its own because it must cope with far deeper nesting than the parser accepts.
 */
#include "dal/lshw/HwList.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace plugin::dal::lshw {
namespace {

std::string Xml(const std::string& name) {
  return testsupport::ReadFile(testsupport::Fixture("lshw/" + name));
}

TEST(HwList, RealOutputAndTheCoreBusNode) {
  auto [list, err] = ParseHwList(Xml("apple-macbookair5-2.xml"));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(list.Node.Class, "system");
  EXPECT_EQ(list.Node.ID, "fred-macbookair");
  EXPECT_EQ(list.Node.Product, "MacBookAir5,2 (System SKU#)");
  ASSERT_GE(list.Node.Capabilities.size(), 2U);
  EXPECT_EQ(list.Node.Capabilities[0], (Capability{"smbios-2.4", "SMBIOS version 2.4"}));
  // The id and the class must both fit. The same id with the class "system" finds nothing, as the
  // last check shows.
  auto core = getRequiredNode(list.Node, "core", "bus");
  ASSERT_TRUE(core);
  EXPECT_EQ(core->Product, "Mac-2E6FAB96566FE58C");
  EXPECT_EQ(core->Serial, "C02245301ZFF25WAT");
  EXPECT_FALSE(getRequiredNode(list.Node, "core", "system")) << "the class must match exactly";
}

TEST(HwList, NodesUnderTheRootMergeInDocumentOrder) {
  // Both nodes end up in one record. A value in the later node replaces the earlier one, so the ID
  // goes from "a" to "b"; a value it lacks stays, as with V1; and lists grow, giving "x" and then
  // "y".
  auto [list, err] = ParseHwList(R"(<list>
    <node id="a" class="system"><vendor>V1</vendor><logicalname>x</logicalname></node>
    <node id="b"><product>P</product><size>42</size><logicalname>y</logicalname>
      <capabilities><capability id="c">C</capability></capabilities><node id="child" class="bus"/></node>
  </list>)");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(list.Node.ID, "b");
  EXPECT_EQ(list.Node.Class, "system") << "kept: the later node has no class";
  EXPECT_EQ(list.Node.Vendor, "V1");
  EXPECT_EQ(list.Node.Product, "P");
  EXPECT_EQ(list.Node.SizeInBytes, 42);
  EXPECT_EQ(list.Node.LogName, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(list.Node.Nodelist.size(), 1U);
  EXPECT_EQ(list.Node.Nodelist[0].ID, "child");
}

// Builds a well-formed document, so a refusal can only be due to its depth.
std::string Nested(int depth) {
  std::string xml = "<list>";
  for (int i = 0; i < depth; ++i) {
    xml += "<node>";
  }
  for (int i = 0; i < depth; ++i) {
    xml += "</node>";
  }
  return xml + "</list>";
}

// Deeper than any stack a recursive walk could use.
constexpr int kDeep = 300000;

TEST(ElementText, GathersNestedTextInDocumentOrderAtAnyDepth) {
  pugi::xml_document document;
  // CDATA counts as text, while the comment and the empty element add nothing. The "d" and the
  // final "f" come after a child element, so text on both sides of a child has to be gathered.
  ASSERT_TRUE(document.load_string("<d>a<b>b<![CDATA[c]]><c/><!--x--><e>d<f>e</f></e></b>f</d>"));
  EXPECT_EQ(ElementText(document.child("d")), "abcdef");
  EXPECT_EQ(ElementText(document.child("d").child("b").child("c")), "");

  // The "tail" follows the whole nested part, so the walk has to find its way back up from the
  // bottom to reach it.
  const std::string deep = "<d>" + testsupport::DeeplyNested(kDeep, "deep") + "tail</d>";
  ASSERT_TRUE(document.load_buffer(deep.data(), deep.size()));
  EXPECT_EQ(ElementText(document.child("d")), "deeptail");
}

TEST(HwList, RefusedOutput) {
  // "12kB" shows that a leading number is not enough for a size. The 300 nested nodes are valid
  // XML, so the parser must set a depth limit of its own below that.
  const std::pair<std::string, std::string> cases[] = {
      {"no list root (old lshw)", Xml("tyan-s2915-server-lshw-b0210.xml")},
      {"malformed", "<list><node id='a'></list>"},
      {"size not an integer", "<list><node><size>12kB</size></node></list>"},
      {"empty", ""},
      {"nested too deeply", Nested(300)},
  };
  for (const auto& [name, xml] : cases) {
    EXPECT_TRUE(ParseHwList(xml).err) << name;
  }
}

TEST(HwList, CommandFailureIsAnExecuteError) {
  // No answer is registered at first, so the command fails. The same machine then gets one, and
  // the same call succeeds.
  testsupport::FakeMachine machine("sysinfo/does-not-exist");
  auto [list, err] = readHwListForCommand(*machine.context, "lshw -c bus -xml");
  // The whole text is compared, so the error must carry neither the command nor the cause of the
  // failure.
  EXPECT_EQ(err.Text(), "ErrExecuteCommandFailed");
  machine.env->SetBash("lshw -c bus -xml", Xml("apple-macbookair5-2.xml"));
  auto [read, readErr] = readHwListForCommand(*machine.context, "lshw -c bus -xml");
  EXPECT_FALSE(readErr);
  EXPECT_EQ(read.Node.ID, "fred-macbookair");
}

}  // namespace
}  // namespace plugin::dal::lshw
