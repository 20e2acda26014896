/*
 * Checks reading a whole stream as one string, as blocks or as lines. Generated texts go in
 * through readers that hand them out in chunks, from memory or from captured blocks, and what
 * comes out is compared with the source. Two tests read a head first, because a reader keeps its
 * position and the later call must return just the rest.
 */
#include "common/pluginUtils/Stream.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChunkReader.h"

namespace plugin {
namespace {

using testsupport::ChunkReader;

// A text of `size` bytes where every position shows.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The step of 7 repeats after 26 bytes, so i / 977 shifts the letters once per 977 bytes to
    // reveal a lost or swapped run. Position 977 gives (6839 + 1) % 26 = 2, a 'c', where the first
    // term alone would give 'b'.
    text[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
  }
  return text;
}

TEST(Stream, ReadAllKeepsEveryByteAcrossBlocksAndStops) {
  const std::size_t block = BlockBuffer::kBlock;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, block - 1, block, block + 1, 3 * block + 12345}) {
    const std::string text = Pattern(size);
    ChunkReader reader(text, 4093);
    auto [all, err] = ReadAll(reader);
    EXPECT_FALSE(err) << size;
    EXPECT_TRUE(all == text) << size;
  }

  // A failing read gives what came before it, and the failure.
  ChunkReader failing(Pattern(block + 7), 65536, MakeError("device gone"));
  auto [partial, err] = ReadAll(failing);
  EXPECT_EQ(err.Text(), "device gone");
  EXPECT_TRUE(partial == Pattern(block + 7));
}

TEST(Stream, ReadAllTakesAnInMemoryReadersRestWithoutCopying) {
  StringReader reader("head:rest of it");
  char head[5];
  // Asserted, because the checks below hold only if exactly "head:" has been consumed.
  ASSERT_EQ(reader.Read(head, sizeof head).value, 5U);
  auto [rest, err] = ReadAll(reader);
  EXPECT_FALSE(err);
  EXPECT_EQ(rest, "rest of it");
  char more[4];
  EXPECT_EQ(reader.Read(more, sizeof more).value, 0U) << "the reader is at its end";

  StringReader whole(std::string(3 * BlockBuffer::kBlock, 'w'));
  EXPECT_EQ(ReadAll(whole).value.size(), 3 * BlockBuffer::kBlock);
}

BlockBuffer Captured(const std::string& text) {
  BlockBuffer buffer;
  buffer.Append(text.data(), text.size());
  return buffer;
}

TEST(Stream, CapturedBlocksAreReadOnceAndHandedOverWhole) {
  const std::string text = Pattern(2 * BlockBuffer::kBlock + 99);
  BlockReader reader(Captured(text));
  std::string head(BlockBuffer::kBlock + 5, '\0');
  ASSERT_EQ(reader.Read(head.data(), head.size()).value, head.size()) << "a read may span blocks";
  EXPECT_TRUE(head == text.substr(0, head.size()));
  auto [blocks, err] = ReadBlocks(reader);
  EXPECT_FALSE(err);
  // The head took one block and 5 bytes. That leaves block - 5 bytes of the second block and the
  // 99 bytes of the third, so two pieces come back.
  ASSERT_EQ(blocks.size(), 2U);
  EXPECT_TRUE(blocks[0] + blocks[1] == text.substr(head.size()));
  char more[4];
  EXPECT_EQ(reader.Read(more, sizeof more).value, 0U) << "the reader is at its end";

  BlockReader whole(Captured(text));
  EXPECT_TRUE(ReadAll(whole).value == text);
  EXPECT_TRUE(ReadBlocks(*std::make_unique<StringReader>("one")).value == std::vector<std::string>{"one"});
}

TEST(Stream, ConsumeLinesJoinsLinesAcrossBlocksAndFreesThem) {
  struct Case {
    std::string name;
    std::vector<std::string> blocks;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"last line without a line feed", {"a\nb"}, {"a", "b"}},
      {"empty lines kept, no line after the last feed", {"\n\na\n"}, {"", "", "a"}},
      {"a line over three blocks", {"x\nab", "cd", "ef\ny"}, {"x", "abcdef", "y"}},
      {"a block ending on a line feed", {"a\n", "b\n"}, {"a", "b"}},
      {"empty blocks", {"", "a", "", "\n"}, {"a"}},
  };
  for (const Case& c : cases) {
    // ConsumeLines empties the vector it is given, so it works on a copy of the constant case.
    std::vector<std::string> blocks = c.blocks;
    std::vector<std::string> got;
    ConsumeLines(blocks, [&](std::string_view line) { got.emplace_back(line); });
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_TRUE(blocks.empty()) << c.name;
  }
}

}  // namespace
}  // namespace plugin
