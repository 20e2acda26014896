/*
 * Checks how a record is written to JSON and read back. Sample lists one member per field kind in
 * its static Fields template, and both directions go through that list: Encode turns a Sample into
 * text, DecodeJson or DecodeJsonText fills one from parsed JSON. The writing tests set a few
 * members, encode through Compact and compare text; the reading tests go through Read, which
 * starts from a prefilled Sample so that kept and cleared members can be told apart. The last test
 * joins both ways and compares bytes.
 */
#include "resourceModel/Record.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace plugin::resourceModel {
namespace {

// Used below as a held member, an optional, a list element and an included record. Both fields are
// marked Omit::Empty, so a Part with nothing set encodes as {} and adds no key when included.
struct Part final : Record<Part> {
  std::string Name;
  std::int64_t Size = 0;

  // Self is a template parameter so that one field list serves a const record being written and a
  // mutable one being read.
  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("name", r.Name, Omit::Empty);
    v.Field("size", r.Size, Omit::Empty);
  }
};

// One field of every kind the records use, omitted or not.
struct Sample final : Record<Sample> {
  std::string Text;
  // Listed without Omit::Empty, so an empty string still appears as "kept":"".
  std::string Kept;
  bool Flag = false;
  std::int32_t Count = 0;
  std::uint64_t Big = 0;
  double Real = 0;
  // Marked Omit::Empty in Fields, yet the zero time is still written; the same holds for Held,
  // which appears as {}.
  plugin::Time When;
  Part Held;
  std::optional<Part> Ref;
  std::optional<Part> RefKept;
  std::vector<std::string> Names;
  // The optional around the list keeps two states apart: absent gives null, present but empty
  // gives [].
  std::optional<std::vector<std::int32_t>> Numbers;
  json::Value Map;
  std::optional<Part> Included;

  // The order of these calls is the order of the keys in the output, so moving a line breaks the
  // expected strings below.
  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("text", r.Text, Omit::Empty);
    v.Field("kept", r.Kept);
    v.Field("flag", r.Flag, Omit::Empty);
    v.Field("count", r.Count, Omit::Empty);
    v.Field("big", r.Big, Omit::Empty);
    v.Field("real", r.Real, Omit::Empty);
    v.Field("when", r.When, Omit::Empty);
    v.Field("held", r.Held, Omit::Empty);
    v.Field("ref", r.Ref, Omit::Empty);
    v.Field("refKept", r.RefKept);
    v.Field("names", r.Names, Omit::Empty);
    v.Field("numbers", r.Numbers);
    v.Field("map", r.Map, Omit::Empty);
    // Takes no key: the fields of Part land directly in this object as "name" and "size". Sample
    // must therefore not use those two keys for members of its own.
    v.Include(r.Included);
  }
};

// What a Sample with nothing set yields between its braces. A field added to Sample without
// Omit::Empty has to be added here and in the other expected strings.
constexpr char kEmpty[] = R"("kept":"","when":"0001-01-01T00:00:00Z","held":{},"refKept":null,"numbers":null)";

// An empty indent puts the whole text on one line. EXPECT is used because ASSERT macros need a
// function returning void; after a failure the caller still gets the text and compares it.
std::string Compact(const json::Encodable& value, bool escapeHtml = true) {
  auto [text, err] = Encode(value, json::WriterOptions{escapeHtml, ""});
  EXPECT_FALSE(err) << err.Detailed();
  return text;
}

// The clock fields are local to the offset and are not shifted by it: At(0, 7200) prints
// 10:20:30+02:00, not 12:20:30 or 08:20:30.
plugin::Time At(std::int32_t nanosecond, std::int32_t offsetSeconds) {
  return plugin::Time::FromCivil(CivilTime{2024, 5, 1, 10, 20, 30, nanosecond, 0}, offsetSeconds);
}

TEST(Record, OmitRulesPerKindOfField) {
  struct Case {
    std::string name;
    // A plain function pointer, so the lambdas in the table must not capture.
    void (*set)(Sample&);
    std::string want;  // the object between its braces
  };
  const Case cases[] = {
      {"nothing set: times, held records and fields without omit remain", [](Sample&) {}, kEmpty},
      {"set scalars are written",
       [](Sample& s) {
         s.Text = "t";
         s.Flag = true;
         s.Count = -3;
         // 18446744073709551615 is beyond int64 and beyond what a double holds exactly, so a
         // detour through either type would change the digits.
         s.Big = std::numeric_limits<std::uint64_t>::max();
         s.Real = 2.5;
       },
       R"("text":"t","kept":"","flag":true,"count":-3,"big":18446744073709551615,"real":2.5,)"
       R"("when":"0001-01-01T00:00:00Z","held":{},"refKept":null,"numbers":null)"},
      {"a present reference is written even when nothing in it is set",
       [](Sample& s) {
         // For an optional, Omit::Empty looks at presence and not at content, so an unset Part
         // that is present comes out as "ref":{}.
         s.Ref.emplace();
         s.RefKept.emplace();
       },
       R"("kept":"","when":"0001-01-01T00:00:00Z","held":{},"ref":{},"refKept":{},"numbers":null)"},
      {"empty lists: omitted when marked, [] otherwise", [](Sample& s) { s.Numbers.emplace(); },
       R"("kept":"","when":"0001-01-01T00:00:00Z","held":{},"refKept":null,"numbers":[])"},
      {"filled lists",
       [](Sample& s) {
         // The rule applies to the field and not to its elements: the empty string stays in the
         // list as "".
         s.Names = {"a", ""};
         s.Numbers = std::vector<std::int32_t>{3, 1};
       },
       R"("kept":"","when":"0001-01-01T00:00:00Z","held":{},"refKept":null,"names":["a",""],"numbers":[3,1])"},
      {"an empty map is omitted", [](Sample& s) { s.Map = json::Value::object(); }, kEmpty},
      {"map keys in ascending byte order, values in their own form",
       [](Sample& s) {
         // Inserted as b, B, a but written as B (0x42), a (0x61), b (0x62).
         s.Map["b"] = 1.5;
         s.Map["B"] = json::Value::array();
         s.Map["a"] = json::Value{{"z", nullptr}, {"y", true}};
       },
       R"("kept":"","when":"0001-01-01T00:00:00Z","held":{},"refKept":null,"numbers":null,)"
       R"("map":{"B":[],"a":{"y":true,"z":null},"b":1.5})"},
      {"an included record adds its fields to this object",
       [](Sample& s) {
         s.Included = Part{};
         // Name stays empty and is left out, so the included Part contributes just "size":7, at
         // the end because Include is the last call in Fields.
         s.Included->Size = 7;
       },
       R"("kept":"","when":"0001-01-01T00:00:00Z","held":{},"refKept":null,"numbers":null,"size":7)"},
      {"an included record with nothing set adds nothing", [](Sample& s) { s.Included.emplace(); }, kEmpty},
  };
  for (const auto& c : cases) {
    Sample sample;
    c.set(sample);
    EXPECT_EQ(Compact(sample), "{" + c.want + "}") << c.name;
  }
}

TEST(Record, TimesAreRFC3339WithTrimmedNanoseconds) {
  struct Case {
    plugin::Time time;
    std::string want;
  };
  // Trailing zeros of the fraction are cut: 123456000 ns gives .123456, 500000000 gives .5, and 0
  // gives no point at all, while 1 ns needs all nine digits. Offset 0 prints as Z; -(5 * 3600 + 30
  // * 60) = -19800 seconds prints as -05:30.
  const Case cases[] = {
      {plugin::Time(), "0001-01-01T00:00:00Z"},
      {At(0, 0), "2024-05-01T10:20:30Z"},
      {At(123456000, 0), "2024-05-01T10:20:30.123456Z"},
      {At(500000000, 0), "2024-05-01T10:20:30.5Z"},
      {At(1, 0), "2024-05-01T10:20:30.000000001Z"},
      {At(0, 2 * 3600), "2024-05-01T10:20:30+02:00"},
      {At(500000000, -(5 * 3600 + 30 * 60)), "2024-05-01T10:20:30.5-05:30"},
  };
  for (const auto& c : cases) {
    Sample sample;
    sample.When = c.time;
    const std::string text = Compact(sample);
    // The closing quote in the searched text matters: without it, extra digits or a different
    // offset after the wanted text would go unnoticed.
    EXPECT_NE(text.find("\"when\":\"" + c.want + "\""), std::string::npos) << text;
  }
}

TEST(Record, DoublesShortestAndNonFiniteFailsTheWhole) {
  struct Case {
    double value;
    std::string want;
  };
  // Expected are the fewest digits that read back as the same double, filled up with zeros where
  // needed. Plain notation covers 1e-6 and 1e20, exponents appear at 1e-7 and 1e21.
  // 9007199254740993 is 2^53 + 1, which no double holds, so the literal is already ...992 before
  // encoding. A zero would not work in this table, since the field is then omitted.
  const Case cases[] = {{1800, "1800"},
                        {1.5, "1.5"},
                        {0.1, "0.1"},
                        {1e-6, "0.000001"},
                        {1e-7, "1e-7"},
                        {1e21, "1e+21"},
                        {1e20, "100000000000000000000"},
                        {12345678901234567890.0, "12345678901234567000"},
                        {123456789012345678.0, "123456789012345680"},
                        {-1.5e17, "-150000000000000000"},
                        {9007199254740993.0, "9007199254740992"},
                        {0.000123, "0.000123"},
                        {123.456, "123.456"},
                        {-2.25, "-2.25"},
                        {1.0 / 3, "0.3333333333333333"}};
  for (const auto& c : cases) {
    Sample sample;
    sample.Real = c.value;
    const std::string text = Compact(sample);
    // The comma ends the number, so "1.5" cannot match a longer value such as 1.55. It is there
    // because "when" follows "real" and is written in each case.
    EXPECT_NE(text.find("\"real\":" + c.want + ","), std::string::npos) << text;
  }
  for (const double bad :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Sample sample;
    sample.Real = bad;
    // Calls Encode directly, since Compact would report the wanted error as a test failure. JSON
    // has no form for NaN or infinity. "kept" precedes "real" in Fields, so the empty text also
    // shows that no partial object is handed out.
    auto [text, err] = Encode(sample, json::WriterOptions{true, ""});
    EXPECT_TRUE(err) << bad;
    EXPECT_EQ(text, "");
  }
}

TEST(Record, TextEscaping) {
  struct Case {
    std::string name;
    std::string in;
    std::string escaped;  // with <, > and & escaped
    std::string plain;    // without
  };
  const Case cases[] = {
      {"html characters", "<tag> & more", R"(\u003ctag\u003e \u0026 more)", "<tag> & more"},
      {"quote, backslash, controls", "\"\\\n\t\x01", R"(\"\\\n\t\u0001)", R"(\"\\\n\t\u0001)"},
      {"invalid UTF-8 byte by byte", "a\xff\xc3(b", R"(a\ufffd\ufffd(b)", R"(a\ufffd\ufffd(b)"},
      {"line and paragraph separators", "\u2028x\u2029", R"(\u2028x\u2029)", R"(\u2028x\u2029)"},
      {"other non-ASCII kept", "é€😀", "é€😀", "é€😀"},
  };
  for (const auto& c : cases) {
    Sample sample;
    sample.Kept = c.in;
    // The unset Text is omitted, so "kept" is the first key and the output must start with this
    // prefix. The compared length is prefix, wanted text and one more character for the closing
    // quote.
    const std::string prefix = "{\"kept\":\"";
    EXPECT_EQ(Compact(sample, true).substr(0, prefix.size() + c.escaped.size() + 1), prefix + c.escaped + "\"")
        << c.name;
    EXPECT_EQ(Compact(sample, false).substr(0, prefix.size() + c.plain.size() + 1), prefix + c.plain + "\"") << c.name;
  }
}

TEST(Record, IndentedByThreeBlanks) {
  Sample sample;
  sample.Ref.emplace();
  sample.Ref->Name = "x";
  sample.Names = {"a"};
  // The indent repeats per level, so the name inside "ref" has six blanks. With an indent a blank
  // follows each colon, while the empty "held" stays {} on its own line.
  auto [text, err] = Encode(sample, json::WriterOptions{false, "   "});
  ASSERT_FALSE(err);
  EXPECT_EQ(text,
            "{\n"
            "   \"kept\": \"\",\n"
            "   \"when\": \"0001-01-01T00:00:00Z\",\n"
            "   \"held\": {},\n"
            "   \"ref\": {\n"
            "      \"name\": \"x\"\n"
            "   },\n"
            "   \"refKept\": null,\n"
            "   \"names\": [\n"
            "      \"a\"\n"
            "   ],\n"
            "   \"numbers\": null\n"
            "}");
}

TEST(Record, ListsEncodeAsOneArray) {
  const std::vector<Part> none;
  const std::vector<Part> two(2);
  // An absent list gives null where the empty vector gives [], the same split as for optional list
  // fields.
  const std::optional<std::vector<Part>> absent;
  EXPECT_EQ(Compact(ListOf(none)), "[]");
  EXPECT_EQ(Compact(ListOf(two)), "[{},{}]");
  EXPECT_EQ(Compact(ListOf(absent)), "null");
}

// Decodes over a Sample that already holds values, so a test can tell a member left alone
// ("before", 9) from one that was cleared. With err given, the decode error goes to the caller;
// without it, an error fails the test.
Sample Read(const std::string& text, Error* err = nullptr) {
  Sample sample;
  sample.Text = "before";
  sample.Count = 9;
  sample.Names = {"old"};
  sample.Ref = Part{};
  const auto [value, parseErr] = json::ParseFirst(text);
  EXPECT_FALSE(parseErr) << text;
  // Hands over the parsed value together with its source text; the order and repetition of keys
  // that the tests below depend on can be seen in that text.
  const Error decodeErr = sample.DecodeJsonText(value, json::FirstValue(text));
  if (err != nullptr) {
    *err = decodeErr;
  } else {
    EXPECT_FALSE(decodeErr) << decodeErr.Detailed();
  }
  return sample;
}

TEST(Record, ReadingMatchesKeysExactlyThenWithoutCase) {
  struct Case {
    std::string json;
    std::string wantText;
  };
  // Keys decode in input order, each into the field it matches, so the
  // last key naming a field wins.
  const Case cases[] = {
      {R"({"TEXT": "upper"})", "upper"},
      {R"({"TEXT": "upper", "text": "exact"})", "exact"},
      {R"({"text": "exact", "Text": "folded"})", "folded"},
      {R"({"text": "first", "text": "second"})", "second"},
      {R"({"te\u0078t": "escaped key"})", "escaped key"},
      {R"({"t": {"text": "nested"}, "text": ["\"", "}"]})", "before"},
  };
  for (const auto& c : cases) {
    // Passed so that Read does not fail the test: the last case gives "text" an array, which is an
    // error and leaves "before" in place. Its nested "text" must not match either, and the quote
    // and brace inside strings must not upset the search for keys.
    Error err;
    EXPECT_EQ(Read(c.json, &err).Text, c.wantText) << c.json;
  }
  // A record decoded over a record keeps what the later key does not name.
  const Sample merged = Read(
      R"({"held": {"name": "n", "size": 1}, "Held": {"size": 2}, "REF": {"name": "r"}, "ref": {"size": 3},
          "size": 4, "Size": 5, "name": "inc"})");
  // "held" sets name and size 1, then "Held" changes the size to 2 and leaves the name.
  EXPECT_EQ(merged.Held.Name, "n");
  EXPECT_EQ(merged.Held.Size, 2);
  ASSERT_TRUE(merged.Ref.has_value());
  EXPECT_EQ(merged.Ref->Name, "r");
  EXPECT_EQ(merged.Ref->Size, 3);
  ASSERT_TRUE(merged.Included.has_value());
  // The top-level "size" 4 and "Size" 5 both go to the included Part, where the later one wins.
  EXPECT_EQ(merged.Included->Size, 5);
  EXPECT_EQ(merged.Included->Name, "inc");
  // Unknown keys are ignored; absent keys keep what was there.
  const Sample kept = Read(R"({"unknown": [1, {"x": 2}], "Flag": true})");
  EXPECT_EQ(kept.Text, "before");
  EXPECT_EQ(kept.Count, 9);
  EXPECT_TRUE(kept.Flag);
}

TEST(Record, ReadingNullClearsOnlyWhatCanBeAbsent) {
  // Read has prefilled Names with "old" and made Ref present, so the checks below show real
  // clearing: null empties a list and resets an optional, but leaves a string or number as it was.
  const Sample s = Read(R"({"text": null, "count": null, "names": null, "ref": null, "numbers": null})");
  EXPECT_EQ(s.Text, "before");
  EXPECT_EQ(s.Count, 9);
  EXPECT_TRUE(s.Names.empty());
  EXPECT_FALSE(s.Ref.has_value());
  EXPECT_FALSE(s.Numbers.has_value());
  EXPECT_TRUE(Read(R"({"numbers": []})").Numbers.has_value());
}

TEST(Record, ReadingKeepsGoingAfterAWrongKind) {
  struct Case {
    std::string json;
    std::string want;  // part of the first error
  };
  // The faulty field comes first and "text" second, so finding "x" shows that decoding went on
  // after the error. 2147483648 is one above the largest int32.
  const Case cases[] = {
      {R"({"count": "7", "text": "x"})", "count"},
      {R"({"count": 1.5, "text": "x"})", "count"},
      {R"({"count": 2147483648, "text": "x"})", "int32"},
      {R"({"big": -1, "text": "x"})", "uint64"},
      {R"({"when": "yesterday", "text": "x"})", "yesterday"},
      {R"({"held": [], "text": "x"})", "array"},
      {R"({"names": [1], "text": "x"})", "names"},
  };
  for (const auto& c : cases) {
    Error err;
    const Sample s = Read(c.json, &err);
    ASSERT_TRUE(err) << c.json;
    EXPECT_NE(err.Text().find(c.want), std::string::npos) << err.Text();
    EXPECT_EQ(s.Text, "x") << c.json;
    // A value that cannot be stored leaves the old one: Count is still the 9 set by Read.
    EXPECT_EQ(s.Count, 9) << c.json;
  }
}

TEST(Record, ReadingAnIncludedRecordMakesItPresent) {
  EXPECT_FALSE(Read(R"({"text": "x"})").Included.has_value());
  // "Size" is no key of Sample itself; it matches the included Part without regard to case, and
  // that match creates the Part.
  const Sample s = Read(R"({"Size": 5})");
  ASSERT_TRUE(s.Included.has_value());
  EXPECT_EQ(s.Included->Size, 5);
}

TEST(Record, RoundTripGivesTheSameBytes) {
  Sample sample;
  sample.Text = "<a> & é";
  sample.Big = std::numeric_limits<std::uint64_t>::max();
  sample.Real = 0.1;
  sample.When = At(123456000, 2 * 3600);
  sample.Held.Size = -1;
  sample.Ref.emplace();
  sample.Names = {"a", "b"};
  // Present but empty on purpose: a reader that turned [] into an absent list would change the
  // bytes to null.
  sample.Numbers = std::vector<std::int32_t>{};
  sample.Map = json::Value{{"k", 1.0}, {"list", {1.0, "x"}}};
  sample.Included = Part{};
  sample.Included->Name = "inc";
  const std::string first = Compact(sample);
  Sample copy;
  // Decodes from the parsed value alone, without the source text. The encoder writes each key of
  // Sample once, so neither repeats nor key order matter here.
  ASSERT_FALSE(copy.DecodeJson(json::ParseFirst(first).value));
  EXPECT_EQ(Compact(copy), first);
}

}  // namespace
}  // namespace plugin::resourceModel
