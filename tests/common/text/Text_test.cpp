/*
 * Checks the small text tools that parsers build on: trimming, splitting, number parsing, a lexer
 * that moves through a text, and a reader of binary fields at given offsets. They share one way of
 * failing: input that does not fit gives an empty result instead of a partial or wrapped value.
 * The lexer keeps a position that each call moves on, so its checks depend on their order, while
 * the byte reader is asked for any offset in any order.
 */
#include "common/text/Text.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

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
  // The lengths are given because a plain literal would end at its first NUL. The second argument
  // lists the characters to trim, here NUL and blank.
  EXPECT_EQ(Trim(std::string_view("\0model\0", 7), std::string_view("\0 ", 2)), "model");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  // Unicode white space (no-break space, ideographic space) goes too; a
  // broken sequence at an end is kept.
  EXPECT_EQ(TrimSpace("\u00a0 x\u3000"), "x");
  // 0xc2 opens a two-byte sequence whose second byte is missing.
  EXPECT_EQ(TrimSpace("x\xc2"), "x\xc2");
  EXPECT_EQ(TrimSpace("\xe2\x80\x8b"), "\xe2\x80\x8b") << "zero-width space is not white space";
}

TEST(Text, Splitting) {
  auto once = SplitOnce("key=value=more", "=");
  ASSERT_TRUE(once);
  EXPECT_EQ(once->first, "key");
  EXPECT_EQ(once->second, "value=more");
  EXPECT_FALSE(SplitOnce("no separator", "="));
  // Three commas make four pieces, empty ones included. SplitBlanks below instead treats a run of
  // blanks as one separator and gives no empty pieces.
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
  // Blanks, trailing letters and a base prefix are all refused. After a leading plus a digit must
  // follow, so "+-1" does not pass as -1.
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
  // The same helper works on a list of views as well as on the list of strings above.
  EXPECT_EQ(FieldOr(SplitBlanks("a b"), 5, "none"), "none");
}

TEST(Lexer, ConsumesWithoutReadingPastTheEnd) {
  // One lexer runs through the whole text, so moving or removing a line below changes what the
  // later ones see.
  Lexer lexer("Name:\tsda\r\nSize: 512\nlast");
  EXPECT_EQ(lexer.ConsumeUntil(':'), "Name");
  EXPECT_TRUE(lexer.ConsumeSpecific(':'));
  lexer.IgnoreWhile([](char c) { return c == '\t' || c == ' '; });
  // The line comes back without its "\r\n", and the position is then at "Size".
  EXPECT_EQ(lexer.ConsumeLine(), "sda");
  EXPECT_TRUE(lexer.NextIs("Size"));
  // A failed match moves nothing, as the successful one on the next line shows.
  EXPECT_FALSE(lexer.ConsumeSpecific("Sizes"));
  EXPECT_TRUE(lexer.ConsumeSpecific("Size: "));
  EXPECT_EQ(lexer.ConsumeWhile([](char c) { return c >= '0' && c <= '9'; }), "512");
  // The position is right at the newline here, so the rest of the line is empty, yet the newline
  // is consumed and "last" comes next.
  EXPECT_EQ(lexer.ConsumeLine(), "");
  EXPECT_EQ(lexer.ConsumeUntil("never"), "last");
  EXPECT_TRUE(lexer.IsEof());
  EXPECT_EQ(lexer.Peek(), '\0');
  EXPECT_FALSE(lexer.Consume());
  EXPECT_EQ(lexer.Consume(10), "");
  EXPECT_EQ(lexer.ConsumeLine(), "");
}

TEST(Text, AsciiDigitsOnly) {
  for (const char c : std::string_view("0123456789")) {
    EXPECT_TRUE(IsAsciiDigit(c)) << c;
  }
  // The neighbours of the digits, a Latin-1 superscript two and the
  // Arabic-Indic digit one in UTF-8: none is a digit.
  for (const char c : std::string_view("/:aA \0\xb2\xd9\xa1", 10)) {
    // Where char is signed, the bytes above 0x7f are negative here. The cast prints them as
    // numbers, since alone they are not valid UTF-8.
    EXPECT_FALSE(IsAsciiDigit(c)) << static_cast<int>(c);
  }
}

// What ConsumeDecimal gives and what it leaves.
template <class T>
std::pair<std::optional<T>, std::string_view> Decimal(std::string_view text, const DecimalBounds<T>& bounds = {}) {
  // The rest is returned beside the value, so a test can see that a refused number was left in
  // place.
  Lexer lexer(text);
  const std::optional<T> value = lexer.ConsumeDecimal<T>(bounds);
  return {value, lexer.Remaining()};
}

TEST(Lexer, ConsumesDecimalsWithinTheirBoundsOrNothing) {
  using Got = std::pair<std::optional<std::int64_t>, std::string_view>;
  struct Case {
    std::string_view text;
    DecimalBounds<std::int64_t> bounds;
    Got want;
  };
  // The digit limit ends the reading, while the value bounds refuse the whole number. With at most
  // 4 digits "20240501" gives 2024 and leaves "0501", but "24" with a maximum of 23 gives nothing
  // and is not cut down to 2.
  const Case cases[] = {
      {"123abc", {}, {123, "abc"}},
      {"007", {}, {7, ""}},
      {"", {}, {std::nullopt, ""}},
      {"abc", {}, {std::nullopt, "abc"}},
      {"+1", {}, {std::nullopt, "+1"}},
      {"-1", {}, {std::nullopt, "-1"}},
      {" 1", {}, {std::nullopt, " 1"}},
      // Fixed-width fields one after the other.
      {"20240501", {.minDigits = 4, .maxDigits = 4}, {2024, "0501"}},
      {"7:05", {.minDigits = 2, .maxDigits = 2}, {std::nullopt, "7:05"}},
      {"7:05", {.minDigits = 1, .maxDigits = 2}, {7, ":05"}},
      {"24", {.max = 23}, {std::nullopt, "24"}},
      {"23", {.max = 23}, {23, ""}},
      {"0", {.min = 1}, {std::nullopt, "0"}},
      {"9223372036854775807", {}, {INT64_MAX, ""}},
      {"9223372036854775808", {}, {std::nullopt, "9223372036854775808"}},
      {"99999999999999999999", {.maxDigits = 3}, {999, "99999999999999999"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decimal(c.text, c.bounds), c.want) << c.text;
  }
  // Overflow is refused whatever the type, never wrapped.
  EXPECT_EQ(Decimal<std::uint8_t>("255"), (std::pair<std::optional<std::uint8_t>, std::string_view>{255, ""}));
  // One more than eight bits hold; wrapped, it would come out as 0.
  EXPECT_EQ(Decimal<std::uint8_t>("256").first, std::nullopt);
  EXPECT_EQ(Decimal<std::uint64_t>("18446744073709551615").first, UINT64_MAX);
  EXPECT_EQ(Decimal<std::uint64_t>("18446744073709551616").first, std::nullopt);
  EXPECT_EQ(Decimal<std::uint32_t>("4294967296s").second, "4294967296s");
}

TEST(ByteReader, LittleEndianWithinBounds) {
  const std::array<std::uint8_t, 10> bytes{0x5f, 0x53, 0x4d, 0x5f, 0x01, 0x02, 'a', 'b', 0, 'c'};
  const ByteReader reader{std::span<const std::uint8_t>(bytes)};
  EXPECT_EQ(reader.U8(4), 0x01);
  // The bytes at 4 and 5 are 01 and 02, and the lower one comes first, giving 0x0201.
  EXPECT_EQ(reader.U16(4), 0x0201);
  EXPECT_EQ(reader.U32(0), 0x5f4d535fU);
  // Four bytes from offset 7 would need 11, and there are 10.
  EXPECT_FALSE(reader.U32(7)) << "reaches past the end";
  EXPECT_FALSE(reader.U64(3));
  EXPECT_FALSE(reader.U8(10));
  // The largest offset plus two wraps round to 1, which would pass a bounds check done by adding.
  EXPECT_FALSE(reader.U16(SIZE_MAX)) << "no wrap-around of offset plus size";
  EXPECT_EQ(reader.CString(6), "ab");
  EXPECT_FALSE(reader.CString(9)) << "no terminating NUL";
  ASSERT_TRUE(reader.Sub(4, 2));
  // Offsets in the part count from its own start, so 0 here is byte 4 of the whole.
  EXPECT_EQ(reader.Sub(4, 2)->U16(0), 0x0201);
  EXPECT_FALSE(reader.Sub(8, 3));
  EXPECT_FALSE(reader.Bytes(SIZE_MAX, 2));
}

TEST(ByteReader, BigEndianUpToTheLastByte) {
  const std::array<std::uint8_t, 9> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xff};
  const ByteReader reader{std::span<const std::uint8_t>(bytes)};
  EXPECT_EQ(reader.U16BE(0), 0x0102);
  EXPECT_EQ(reader.U32BE(0), 0x01020304U);
  EXPECT_EQ(reader.U32(0), 0x04030201U) << "the same bytes the other way round";
  EXPECT_EQ(reader.U64BE(0), 0x0102030405060708U);
  // Reads that end on the last byte, whose top bit must not spread.
  EXPECT_EQ(reader.U16BE(7), 0x08ff);
  EXPECT_EQ(reader.U32BE(5), 0x060708ffU);
  EXPECT_EQ(reader.U64BE(1), 0x02030405060708ffU);
  // In each of these three the offset is one too far: the read would need 10 bytes, and there are
  // 9.
  EXPECT_FALSE(reader.U16BE(8));
  EXPECT_FALSE(reader.U32BE(6));
  EXPECT_FALSE(reader.U64BE(2));
  EXPECT_FALSE(reader.U32BE(SIZE_MAX)) << "no wrap-around of offset plus size";
}

}  // namespace
}  // namespace plugin::text
