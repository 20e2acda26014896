/*
 * Checks the helpers that run a command or open a file, pass the text to the parser and pick
 * values out of the parsed result. GetCommandData and GetFileData are given an environment, so
 * most tests use canned commands and a fixture tree, and one runs a real program. The remaining
 * tests parse short texts and check the static helpers that read sizes and strings from them.
 * Errors from the command, the file or the parser must reach the caller, while the value helpers
 * answer zero or an empty string instead.
 */
#include "dal/util/DalUtil.h"

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/FakeEnv.h"

namespace plugin::dal::util {
namespace {

using procParser::Config;
using procParser::Data;
using procParser::ModeKeyValue;
using procParser::ModeSeparator;
using procParser::ModeTabular;
using Values = std::vector<std::string>;

// ASSET_TEST_FIXTURES must be defined by the build as a string literal. Fixed files below this
// folder let the tests expect exact numbers.
const std::string kFixtureRoot = std::string(ASSET_TEST_FIXTURES) + "/env/root";

DalUtil UtilOver(std::shared_ptr<env::FactoryEnv> factory) {
  return DalUtil(std::move(factory), procParser::ParserFactory().GetParser());
}

// Reduces the parsed lines to plain nested lists, so that a whole result can be compared in one
// check.
std::vector<Values> LinesOf(const Data& data) {
  std::vector<Values> lines;
  for (const auto& line : data.Lines) {
    lines.push_back(line.Values);
  }
  return lines;
}

Data Parsed(const Config& config, const std::string& text) {
  StringReader reader(text);
  auto [data, err] = procParser::ParserFactory().GetParser()->Parse(config, reader);
  EXPECT_FALSE(err) << err.Text();
  return data;
}

// The lowest free descriptor number: it comes back once a file that took it
// is closed.
int LowestFreeFd() {
  // POSIX makes dup return the lowest free number, so the result shows whether a descriptor has
  // leaked. If 5 is free before a read and the file stays open on 5, the next call gives 6.
  // Standard input must be open, and nothing else may open files between two calls.
  const int fd = ::dup(STDIN_FILENO);
  ::close(fd);
  return fd;
}

TEST(DalUtil, GetCommandDataParsesOutputAndPassesErrorsOn) {
  auto fake = std::make_shared<testsupport::FakeEnv>(kFixtureRoot);
  const Error failed = MakeError("lsblk: not found");
  fake->SetCommand("lsblk", {"-b", "-o", "NAME,SIZE"}, "NAME SIZE\nsda 512\n");
  fake->SetCommand("lvdisplay", {}, "", failed);
  const DalUtil util = UtilOver(fake);

  auto [data, err] = util.GetCommandData(Config{ModeTabular, true, 0, ""}, "lsblk", {"-b", "-o", "NAME,SIZE"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(LinesOf(data), (std::vector<Values>{{"NAME", "SIZE"}, {"sda", "512"}}));
  // The third Config member picks the value that serves as the key in Map. With 0, the line sda
  // 512 is stored under sda, and its size is the value at index 1.
  EXPECT_EQ(data.Map.at("sda").Values.at(1), "512");

  auto [none, commandErr] = util.GetCommandData(Config{ModeTabular, true, 0, ""}, "lvdisplay", {});
  // The error objects themselves are compared, so a new error with the same text would not pass.
  EXPECT_EQ(commandErr.Object(), failed.Object()) << "passed on unchanged";
  EXPECT_TRUE(none.Lines.empty());

  // The command succeeds, but its lines have only two values, so a key at index 5 does not exist.
  // The parser's error comes back and no lines are kept.
  auto [bad, parseErr] = util.GetCommandData(Config{ModeTabular, true, 5, ""}, "lsblk", {"-b", "-o", "NAME,SIZE"});
  EXPECT_EQ(parseErr.Text(), "index out of range");
  EXPECT_TRUE(bad.Lines.empty());
}

TEST(DalUtil, GetCommandDataRunsRealCommands) {
  const DalUtil util = UtilOver(std::make_shared<env::FactoryEnvImpl>());
  // The argument already contains real newlines and has no percent signs, so printf writes it out
  // unchanged.
  auto [data, err] = util.GetCommandData(Config{ModeSeparator, false, 0, "="}, "printf", {"ID=debian\nVERSION=12\n"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(LinesOf(data), (std::vector<Values>{{"ID", "debian"}, {"VERSION", "12"}}));
}

TEST(DalUtil, GetFileDataReadsThroughTheSeamAndAlwaysCloses) {
  const DalUtil util = UtilOver(std::make_shared<testsupport::FakeEnv>(kFixtureRoot));
  // Taken after the helper is built, so anything its environment keeps open is not mistaken for a
  // leak.
  const int freeFd = LowestFreeFd();

  auto [meminfo, err] = util.GetFileData(Config{ModeKeyValue, true, 0, ""}, "/proc/meminfo");
  ASSERT_FALSE(err) << err.Text();
  // The file gives the size in kB and the result is in bytes: 1888980 times 1024 is 1934315520.
  EXPECT_EQ(DalUtil::GetDataFromMap(meminfo, "MemTotal"), 1888980LL * 1024);
  EXPECT_EQ(LowestFreeFd(), freeFd) << "closed after a parse";

  auto [none, parseErr] = util.GetFileData(Config{ModeKeyValue, true, 9, ""}, "/proc/meminfo");
  EXPECT_EQ(parseErr.Text(), "index out of range");
  EXPECT_EQ(LowestFreeFd(), freeFd) << "closed after a failed parse";

  auto [missing, missingErr] = util.GetFileData(Config{ModeKeyValue, true, 0, ""}, "/proc/no-such-file");
  // The system's error number must survive the trip, so that a caller can tell a missing file from
  // other failures.
  EXPECT_EQ(missingErr.Errno(), ENOENT);
  EXPECT_TRUE(missing.Lines.empty());
}

TEST(DalUtil, GetDataFromMapGivesBytesOrZero) {
  const Data data = Parsed(Config{ModeKeyValue, true, 0, ""}, "Big: 3 gB\nUpper: 3 MB\nPlain: 3\nJunk: x kB\n");
  // Units are matched by case: 3 gB is 3 times 1024 cubed, or 3221225472, but 3 MB gives 0. A
  // missing unit, a value that is not a number and an unknown key give 0 too, so a caller cannot
  // tell these from a real zero.
  const std::map<std::string, std::int64_t> cases = {
      {"Big", 3221225472}, {"Upper", 0}, {"Plain", 0}, {"Junk", 0}, {"Missing", 0},
  };
  for (const auto& [key, want] : cases) {
    EXPECT_EQ(DalUtil::GetDataFromMap(data, key), want) << key;
  }
}

TEST(DalUtil, ExtractValueStripsQuotesThenWhiteSpace) {
  const Data data = Parsed(Config{ModeSeparator, true, 0, "="},
                           "NAME=\"Ubuntu 22.04\"\nEMPTY=\"\"\nPADDED=\" x \"\nINNER=\"a\"b\"\nBARE=plain\nALONE\n");
  // The order matters for PADDED: its spaces lie inside the quotes and can only be trimmed once
  // those are gone. INNER loses just the outer pair and keeps the quote in the middle. A line
  // without a separator and a missing key both give an empty string.
  const std::map<std::string, std::string> cases = {
      {"NAME", "Ubuntu 22.04"}, {"EMPTY", ""}, {"PADDED", "x"}, {"INNER", "a\"b"},
      {"BARE", "plain"},        {"ALONE", ""}, {"MISSING", ""},
  };
  for (const auto& [key, want] : cases) {
    EXPECT_EQ(DalUtil::ExtractValue(data, key), want) << key;
  }
}

TEST(DalUtil, SanitizeStringDropsQuotesAndBackslashes) {
  // Backslashes go even from the middle of a word, and spaces around the text are trimmed, while
  // the space between a and b stays. Text made only of such characters ends up empty.
  const std::map<std::string, std::string> cases = {
      {"\"qu\\oted\"", "quoted"},
      {"  \"a b\"  ", "a b"},
      {"\\\"", ""},
      {"plain", "plain"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(DalUtil::SanitizeString(text), want) << text;
  }
}

}  // namespace
}  // namespace plugin::dal::util
