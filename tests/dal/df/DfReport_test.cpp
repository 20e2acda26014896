/*
 * Checks how the text of a df -T run is turned into words and figures, using literal outputs.
 * Fields splits what follows the header line into words, ParseFigures reads size, used and
 * available from them once enough words are present, and FieldsOfDevice does the split only when
 * the answer is about the device that was asked for. An absent optional means the answer is
 * unusable, while an empty list means there was nothing to read.
 */
#include "dal/df/DfReport.h"

#include <gtest/gtest.h>

#include "support/FakeMachine.h"

namespace plugin::dal::df {

// Shown by the test framework when a comparison fails.
std::ostream& operator<<(std::ostream& out, const SpaceFigures& f) {
  // Returns the stream itself, so that a separator can be chained on; an absent figure prints as
  // none, which keeps it apart from a real 0.
  const auto show = [&](const std::optional<std::int64_t>& v) -> std::ostream& {
    return v ? out << *v : out << "none";
  };
  show(f.Size) << ' ';
  show(f.Used) << ' ';
  return show(f.Available);
}

namespace {

constexpr const char* kDfHeader = "Filesystem     Type 1K-blocks     Used Available Use% Mounted on\n";

TEST(DfReport, FieldsAfterTheHeaderLine) {
  struct Case {
    std::string name;
    std::string output;
    std::vector<std::string_view> want;
  };
  // Line breaks after the header count as plain white space, which joins a device name and its
  // figures when df wraps them. A text with no line feed is all header, so it has no fields even
  // when it looks like data.
  const Case cases[] = {
      {"one line",
       std::string(kDfHeader) + "/dev/mapper/vg0-root ext4 1000 200 800 20% /\n",
       {"/dev/mapper/vg0-root", "ext4", "1000", "200", "800", "20%", "/"}},
      {"a long device name on a line of its own",
       std::string(kDfHeader) + "/dev/mapper/vg0-long\n   xfs 10 2 8 20% /srv",
       {"/dev/mapper/vg0-long", "xfs", "10", "2", "8", "20%", "/srv"}},
      {"tabs and carriage returns", std::string(kDfHeader) + "a\tb  c\r\nd", {"a", "b", "c", "d"}},
      {"header only", kDfHeader, {}},
      {"one line without a line end", "/dev/sda1 ext4 1 2 3 4% /", {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fields(c.output), c.want) << c.name;
  }
}

// A line cut after the Available column has figures for a caller that
// reads through Available and none for one that wants Use% too.
TEST(DfReport, FiguresOnceTheLineReachesTheRequiredColumn) {
  using Line = std::vector<std::string_view>;
  struct Case {
    std::string name;
    Line fields;
    std::size_t required;
    std::optional<SpaceFigures> want;
  };
  const Line whole = {"/dev/sda5", "ext4", "10255636", "6216544", "3498476", "65%", "/"};
  const Line throughAvailable = {"/dev/sda5", "ext4", "10", "2", "8"};
  // Too few words give no figures at all, whereas words that are no numbers give figures with
  // absent members: 8k is not read as 8. Asking for 0 words does not lift the parser's own
  // minimum.
  const Case cases[] = {
      {"a whole line", whole, kFieldsThroughUsePercent, SpaceFigures{10255636, 6216544, 3498476}},
      {"cut after Available, read through Available", throughAvailable, kFieldsThroughAvailable,
       SpaceFigures{10, 2, 8}},
      {"cut after Available, Use% wanted", throughAvailable, kFieldsThroughUsePercent, std::nullopt},
      {"cut after Used", {"/dev/sda5", "ext4", "10", "2"}, kFieldsThroughAvailable, std::nullopt},
      {"no figures to read whatever the caller asks", {"/dev/sda5", "ext4", "10"}, 0, std::nullopt},
      {"figures that are no numbers",
       {"/dev/sda5", "ext4", "lots", "-", "8k", "0%", "/"},
       kFieldsThroughUsePercent,
       SpaceFigures{std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFigures(c.fields, c.required), c.want) << c.name;
  }
}

TEST(DfReport, FieldsOfDeviceDropAnotherFileSystem) {
  testsupport::FakeMachine machine("logicalvolume");
  const auto& files = *machine.context->Files;
  const std::string holdingFileSystem = std::string(kDfHeader) + "udev devtmpfs 4046452 0 4046452 0% /dev\n";
  const std::string own = std::string(kDfHeader) + "/dev/vg0/a ext4 10 2 8 20% /a\n";
  EXPECT_EQ(FieldsOfDevice(files, holdingFileSystem, "/dev/vg0/a"), std::nullopt);
  EXPECT_EQ(FieldsOfDevice(files, own, "/dev/vg0/a"),
            (std::vector<std::string_view>{"/dev/vg0/a", "ext4", "10", "2", "8", "20%", "/a"}));
  // No data line yields an empty list, not an absent one.
  EXPECT_EQ(FieldsOfDevice(files, kDfHeader, "/dev/vg0/a"), std::vector<std::string_view>{})
      << "nothing said against the node";
}

}  // namespace
}  // namespace plugin::dal::df
