#include "common/pluginUtils/Stream.h"

#include <string>

#include <gtest/gtest.h>

#include "support/ChunkReader.h"

namespace plugin {
namespace {

using testsupport::ChunkReader;

// A text of `size` bytes where every position shows.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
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
  ASSERT_EQ(reader.Read(head, sizeof head).value, 5U);
  auto [rest, err] = ReadAll(reader);
  EXPECT_FALSE(err);
  EXPECT_EQ(rest, "rest of it");
  char more[4];
  EXPECT_EQ(reader.Read(more, sizeof more).value, 0U) << "the reader is at its end";

  StringReader whole(std::string(3 * BlockBuffer::kBlock, 'w'));
  EXPECT_EQ(ReadAll(whole).value.size(), 3 * BlockBuffer::kBlock);
}

}  // namespace
}  // namespace plugin
