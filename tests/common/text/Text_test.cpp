#include "common/text/Text.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "common/text/ByteReader.h"
#include "common/text/Lexer.h"

namespace plugin::text {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(Text, Trimming) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim(std::string_view("\0model\0", 7), std::string_view("\0 ", 2)), "model");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  // Unicode white space (no-break space, ideographic space) goes too; a
  // broken sequence at an end is kept.
  EXPECT_EQ(TrimSpace("\u00a0 x\u3000"), "x");
  EXPECT_EQ(TrimSpace("x\xc2"), "x\xc2");
  EXPECT_EQ(TrimSpace("\xe2\x80\x8b"), "\xe2\x80\x8b") << "zero-width space is not white space";
}

TEST(Text, Splitting) {
  auto once = SplitOnce("key=value=more", "=");
  ASSERT_TRUE(once);
  EXPECT_EQ(once->first, "key");
  EXPECT_EQ(once->second, "value=more");
  EXPECT_FALSE(SplitOnce("no separator", "="));
  EXPECT_EQ(Split("a,,b,", ','), (Pieces{"a", "", "b", ""}));
  EXPECT_EQ(Split("", ','), (Pieces{""}));
  EXPECT_EQ(SplitBlanks("  sda  8:0\t disk \n"), (Pieces{"sda", "8:0", "disk"}));
  EXPECT_TRUE(SplitBlanks(" \t ").empty());
}

TEST(Text, CaseInsensitiveMatching) {
  EXPECT_EQ(ToLower("VMware, Inc."), "vmware, inc.");
  EXPECT_TRUE(EqualsIgnoreCase("Content-Length", "content-length"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
  EXPECT_TRUE(ContainsIgnoreCase("QEMU KVM Virtual", "kvm"));
  EXPECT_FALSE(ContainsIgnoreCase("Dell", "kvm"));
}

TEST(Text, IntegersOnlyFromTheWholeText) {
  EXPECT_EQ(ParseInt<int>("42"), 42);
  EXPECT_EQ(ParseInt<int>("-42"), -42);
  EXPECT_EQ(ParseInt<int>("+42"), 42);
  EXPECT_EQ(ParseInt<std::uint32_t>("ff", 16), 255U);
  EXPECT_EQ(ParseInt<std::int64_t>("9223372036854775807"), INT64_MAX);
  for (const char* bad : {"", " 1", "1 ", "12a", "+", "+-1", "-", "0x10"}) {
    EXPECT_FALSE(ParseInt<int>(bad)) << '"' << bad << '"';
  }
  EXPECT_FALSE(ParseInt<std::uint8_t>("256")) << "out of range";
  EXPECT_FALSE(ParseInt<unsigned>("-1")) << "no sign on an unsigned value";
  EXPECT_FALSE(ParseInt<std::int64_t>("9223372036854775808"));
}

TEST(Text, FieldsAreCheckedBeforeUse) {
  const std::vector<std::string> line{"MemTotal", "16318480", "kB"};
  EXPECT_EQ(FieldAt(line, 2), "kB");
  EXPECT_FALSE(FieldAt(line, 3));
  EXPECT_EQ(FieldOr(line, 7), "");
  EXPECT_EQ(FieldOr(SplitBlanks("a b"), 5, "none"), "none");
}

TEST(Lexer, ConsumesWithoutReadingPastTheEnd) {
  Lexer lexer("Name:\tsda\r\nSize: 512\nlast");
  EXPECT_EQ(lexer.ConsumeUntil(':'), "Name");
  EXPECT_TRUE(lexer.ConsumeSpecific(':'));
  lexer.IgnoreWhile([](char c) { return c == '\t' || c == ' '; });
  EXPECT_EQ(lexer.ConsumeLine(), "sda");
  EXPECT_TRUE(lexer.NextIs("Size"));
  EXPECT_FALSE(lexer.ConsumeSpecific("Sizes"));
  EXPECT_TRUE(lexer.ConsumeSpecific("Size: "));
  EXPECT_EQ(lexer.ConsumeWhile([](char c) { return c >= '0' && c <= '9'; }), "512");
  EXPECT_EQ(lexer.ConsumeLine(), "");
  EXPECT_EQ(lexer.ConsumeUntil("never"), "last");
  EXPECT_TRUE(lexer.IsEof());
  EXPECT_EQ(lexer.Peek(), '\0');
  EXPECT_FALSE(lexer.Consume());
  EXPECT_EQ(lexer.Consume(10), "");
  EXPECT_EQ(lexer.ConsumeLine(), "");
}

TEST(ByteReader, LittleEndianWithinBounds) {
  const std::array<std::uint8_t, 10> bytes{0x5f, 0x53, 0x4d, 0x5f, 0x01, 0x02, 'a', 'b', 0, 'c'};
  const ByteReader reader{std::span<const std::uint8_t>(bytes)};
  EXPECT_EQ(reader.U8(4), 0x01);
  EXPECT_EQ(reader.U16(4), 0x0201);
  EXPECT_EQ(reader.U32(0), 0x5f4d535fU);
  EXPECT_FALSE(reader.U32(7)) << "reaches past the end";
  EXPECT_FALSE(reader.U64(3));
  EXPECT_FALSE(reader.U8(10));
  EXPECT_FALSE(reader.U16(SIZE_MAX)) << "no wrap-around of offset plus size";
  EXPECT_EQ(reader.CString(6), "ab");
  EXPECT_FALSE(reader.CString(9)) << "no terminating NUL";
  ASSERT_TRUE(reader.Sub(4, 2));
  EXPECT_EQ(reader.Sub(4, 2)->U16(0), 0x0201);
  EXPECT_FALSE(reader.Sub(8, 3));
  EXPECT_FALSE(reader.Bytes(SIZE_MAX, 2));
}

}  // namespace
}  // namespace plugin::text
