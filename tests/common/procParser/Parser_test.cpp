/*
 * Checks the way from raw bytes to indexed values: a scanner cuts a reader's bytes into lines, a
 * handler picked by mode splits a line into values, and the parser stores the lines and indexes
 * them by one of their values. Small helpers turn the result into plain vectors and maps that
 * table cases can compare. Further tests feed broken, endless or overlong input, where some
 * failures end the input quietly and others drop the whole result. The last test reads numbers out
 * of parsed lines.
 */
#include "common/procParser/Parser.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChunkReader.h"

namespace plugin::procParser {
namespace {

using Values = std::vector<std::string>;

using testsupport::ChunkReader;

// Collects lines until ReadLine reports an error, which must be the end of file. One more call
// then has to report the end again, so a caller that reads too far does not restart or get stale
// text.
std::vector<std::string> ScanAll(Reader& reader) {
  procReaderScanner scanner(reader);
  std::vector<std::string> lines;
  for (;;) {
    auto [line, err] = scanner.ReadLine();
    if (err) {
      EXPECT_EQ(err.Text(), "End of File");
      EXPECT_TRUE(IsEndOfFile(err));
      EXPECT_TRUE(IsEndOfFile(scanner.ReadLine().err)) << "the end is final";
      return lines;
    }
    // Copied into a string of its own, so the collected line does not depend on the scanner's
    // state after the next ReadLine.
    lines.emplace_back(line);
  }
}

// The reader dies when this returns, so the tests use the returned Data without any text behind
// it.
Result<Data> ParseText(const Config& config, const std::string& text) {
  StringReader reader(text);
  return ParserFactory().GetParser()->Parse(config, reader);
}

std::vector<Values> LinesOf(const Data& data) {
  std::vector<Values> lines;
  for (const Line& line : data.Lines) {
    lines.push_back(line.Values);
  }
  return lines;
}

// Copies the index into an ordered map, so the comparison does not depend on the order in which
// data.Map is walked.
std::map<std::string, Values> MapOf(const Data& data) {
  std::map<std::string, Values> map;
  for (const auto& [key, line] : data.Map) {
    map[key] = line.Values;
  }
  return map;
}

// Config is filled by position: mode, whether empty lines are skipped, index of the key value,
// separator. A change in the order of its fields has to be followed in these helpers and in the
// cases that build one directly.
Config KeyValue() {
  return Config{ModeKeyValue, false, 0, ""};
}
Config Tabular(bool ignoreNewLine = false, int keyField = 0) {
  return Config{ModeTabular, ignoreNewLine, keyField, ""};
}
Config Separator(std::string separator) {
  return Config{ModeSeparator, false, 0, std::move(separator)};
}

// Pieces are trimmed first and dropped if nothing is left. "a,,b, ,c," cuts into a, nothing, b, a
// blank, c and nothing, which leaves a, b and c. An empty separator cuts between UTF-8 characters,
// so the two bytes of \xc3\xa9 stay together while a lone \xc3 becomes a piece by itself.
TEST(SplitLines, TrimsSplitsAndDropsEmptyPieces) {
  struct Case {
    std::string name;
    std::string line;
    std::string separator;
    Values want;
  };
  const Case cases[] = {
      {"only blanks", " \t ", " ", {}},
      {"runs of blanks act as one", "  a   b  c ", " ", {"a", "b", "c"}},
      {"a tab between words does not split", "a\tb c", " ", {"a\tb", "c"}},
      {"adjacent separators", "a,,b, ,c,", ",", {"a", "b", "c"}},
      {"quotes are kept", "NAME=\"Ubuntu\"", "=", {"NAME", "\"Ubuntu\""}},
      {"separator of several bytes", "a => b=>c", "=>", {"a", "b", "c"}},
      {"empty separator splits characters", "ab c\xc3\xa9", "", {"a", "b", "c", "\xc3\xa9"}},
      {"empty separator keeps a broken byte alone", "a\xc3", "", {"a", "\xc3"}},
      {"unicode blanks are white space", "\xc2\xa0x y\xe3\x80\x80", " ", {"x", "y"}},
  };
  // Starts with a stale entry and is reused for all cases, which shows that SplitValues replaces
  // the contents of the vector instead of adding to them.
  std::vector<std::string_view> views = {"left over from an earlier line"};
  for (const auto& c : cases) {
    EXPECT_EQ(splitLines(c.line, c.separator), c.want) << c.name;
    SplitValues(c.line, c.separator, views);
    EXPECT_EQ(Values(views.begin(), views.end()), c.want) << c.name << " (views)";
  }
}

TEST(Parser, SplitsLinesAndIndexesThem) {
  struct Case {
    std::string name;
    Config config;
    std::string input;
    std::vector<Values> wantLines;
    std::map<std::string, Values> wantMap;
  };
  // Expected lines and expected index are separate because they differ: a line without values
  // stays in the list but has no key, and a repeated key keeps both lines in the list but one in
  // the index. In key-value mode "Started: 10:20" gives Started, 10 and 20, since the value is cut
  // at colons too.
  const Case cases[] = {
      {"empty input", KeyValue(), "", {}, {}},
      {"key-value",
       KeyValue(),
       "MemTotal:    2048 kB\nCached:  0 kB\n",
       {{"MemTotal", "2048", "kB"}, {"Cached", "0", "kB"}},
       {{"MemTotal", {"MemTotal", "2048", "kB"}}, {"Cached", {"Cached", "0", "kB"}}}},
      {"key-value splits the key at blanks and the value at colons",
       KeyValue(),
       "model name : ARMv7 Processor\nStarted: 10:20\nFlags:\n",
       {{"model", "name", "ARMv7", "Processor"}, {"Started", "10", "20"}, {"Flags"}},
       {{"model", {"model", "name", "ARMv7", "Processor"}},
        {"Started", {"Started", "10", "20"}},
        {"Flags", {"Flags"}}}},
      {"empty line kept without values and not indexed",
       Tabular(),
       "a 1\n\nb 2\n",
       {{"a", "1"}, {}, {"b", "2"}},
       {{"a", {"a", "1"}}, {"b", {"b", "2"}}}},
      {"empty lines skipped, a line of blanks is not empty",
       Tabular(true),
       "\na 1\n\n   \nb 2\n",
       {{"a", "1"}, {}, {"b", "2"}},
       {{"a", {"a", "1"}}, {"b", {"b", "2"}}}},
      {"the last line with a key wins the map", Tabular(), "k 1\nk 2\n", {{"k", "1"}, {"k", "2"}}, {{"k", {"k", "2"}}}},
      {"key field picks the indexing value",
       Tabular(false, 1),
       "a x\nb y\n",
       {{"a", "x"}, {"b", "y"}},
       {{"x", {"a", "x"}}, {"y", {"b", "y"}}}},
      {"carriage return before a line feed dropped, last line without one kept",
       Tabular(true),
       "a 1\r\n\r\nb 2",
       {{"a", "1"}, {"b", "2"}},
       {{"a", {"a", "1"}}, {"b", {"b", "2"}}}},
      {"a carriage return without a line feed is not a line end", Tabular(true), "x\n\r", {{"x"}, {}}, {{"x", {"x"}}}},
      {"separator mode keeps quotes",
       Separator("="),
       "NAME=\"Ubuntu\"\n",
       {{"NAME", "\"Ubuntu\""}},
       {{"NAME", {"NAME", "\"Ubuntu\""}}}},
      {"separator mode with an empty separator", Separator(""), "ab c\n", {{"a", "b", "c"}}, {{"a", {"a", "b", "c"}}}},
      {"key field not checked on lines without values", Tabular(false, 5), "\n \n", {{}, {}}, {}},
  };
  for (const auto& c : cases) {
    auto [data, err] = ParseText(c.config, c.input);
    ASSERT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(LinesOf(data), c.wantLines) << c.name;
    EXPECT_EQ(MapOf(data), c.wantMap) << c.name;
  }
}

TEST(Parser, FailsWholeOnABadKeyFieldOrMode) {
  struct Case {
    std::string name;
    Config config;
    std::string input;
    std::string wantErr;
  };
  // The key field counts from 0, so 2 is already past the two values of "a b". With key field 1
  // the line "a b" is fine but "c" has a single value, and that failure also discards the line
  // parsed before it.
  const Case cases[] = {
      {"key field past the values", Config{ModeTabular, false, 2, ""}, "a b\n", "index out of range"},
      {"negative key field", Config{ModeTabular, false, -1, ""}, "a b\n", "index out of range"},
      {"good lines before the bad one are dropped", Config{ModeTabular, false, 1, ""}, "a b\nc\n",
       "index out of range"},
      {"mode without a handler", Config{static_cast<Mode>(99), false, 0, ""}, "a b\n", "unknown parser mode 99"},
  };
  for (const auto& c : cases) {
    auto [data, err] = ParseText(c.config, c.input);
    EXPECT_EQ(err.Text(), c.wantErr) << c.name;
    EXPECT_TRUE(data.Lines.empty() && data.Map.empty()) << c.name;
  }
}

// Replaces the line reader through the parser's dependencies, so the failure reaches Parse
// directly and not through the scanner, which would turn it into an end of input.
TEST(Parser, PassesOnALineReaderFailureOtherThanTheEnd) {
  class FailingLines final : public LineReader {
   public:
    [[nodiscard]] Result<std::string_view> ReadLine() override {
      // The first call serves a good line and later calls fail, so the test can see that the line
      // already parsed is dropped as well.
      if (served_++ == 0) {
        return {"a 1", nullptr};
      }
      return {{}, MakeError("boom")};
    }

   private:
    int served_ = 0;
  };
  class Deps final : public ParserDependencies {
   public:
    [[nodiscard]] const LineHandler* GetModeHandler(Mode mode) const override {
      return DefaultParserDependencies().GetModeHandler(mode);
    }
    [[nodiscard]] std::unique_ptr<LineReader> GetReader(const Config&, Reader&) const override {
      return std::make_unique<FailingLines>();
    }
  };
  // Parse needs some reader, but GetReader above ignores it and the text is never read.
  StringReader unused("");
  auto [data, err] = simpleParser(std::make_shared<Deps>()).Parse(Tabular(), unused);
  EXPECT_EQ(err.Text(), "boom");
  EXPECT_TRUE(data.Lines.empty());
}

TEST(Parser, EndlessInputFailsOnceItsLinesPassTheLimit) {
  // Short lines of short values: the parsed form is many times the text.
  class Endless final : public Reader {
   public:
    [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override {
      const std::string_view pattern = "k: a b\n";
      for (std::size_t i = 0; i < size; ++i) {
        // The running count carries over between calls, so the 7-byte pattern goes on unbroken
        // whatever size the scanner asks for.
        buffer[i] = pattern[served_++ % pattern.size()];
      }
      return {size, nullptr};
    }
    std::uint64_t served_ = 0;
  };
  Endless endless;
  auto [data, err] = ParserFactory().GetParser()->Parse(Config{}, endless);
  EXPECT_EQ(err.Text(), "input too large: its lines take more than 33554432 bytes");
  EXPECT_TRUE(data.Lines.empty() && data.Map.empty());
  // The limit applies to the memory of the parsed lines, not to the text. Here the text read must
  // stay below an eighth of it, because short values cost far more parsed than as bytes.
  EXPECT_LT(endless.served_, kMaxParsedBytes / 8) << "stopped long before its text reached the limit";
}

TEST(ProcReaderScanner, CutsLinesWhateverTheReadSizes) {
  const std::string longLine(10000, 'x');  // past the first buffer: it has to grow
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> want;
  };
  // One carriage return goes with the line feed, so "b\r\r\n" leaves "b\r". The long case is 20005
  // bytes, two lines of 10000 between short ones.
  const Case cases[] = {
      {"empty", "", {}},
      {"only a line feed", "\n", {""}},
      {"last line without a line feed", "a\nb", {"a", "b"}},
      {"carriage returns before line feeds", "a\r\n\r\nb\r\r\n", {"a", "", "b\r"}},
      {"long lines between short ones", "s\n" + longLine + "\n" + longLine + "\nt", {"s", longLine, longLine, "t"}},
  };
  for (const auto& c : cases) {
    // Reads of one byte split a carriage return from its line feed and leave lines unfinished
    // between reads, while 100000 is more than the longest input here.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{100000}}) {
      ChunkReader reader(c.input, chunk);
      EXPECT_EQ(ScanAll(reader), c.want) << c.name << ", reads of " << chunk;
    }
  }
}

TEST(ProcReaderScanner, EndsQuietlyAtAnOverlongLine) {
  const std::size_t max = procReaderScanner::kMaxLineLength;
  const std::string longest(max, 'x');
  const std::string tooLong(max + 1, 'x');
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> want;
  };
  // The length is measured before the carriage return is taken off: max bytes plus "\r" make max +
  // 1 and end the input, although the line without it would fit. Nothing after an overlong line is
  // delivered, not even a short "b".
  const Case cases[] = {
      {"longest line kept", "a\n" + longest + "\nb\n", {"a", longest, "b"}},
      {"longest last line without a line feed kept", "a\n" + longest, {"a", longest}},
      {"longer line ends the input", "a\n" + tooLong + "\nb\n", {"a"}},
      {"a carriage return counts", "a\n" + longest + "\r\nb\n", {"a"}},
      {"longer last line without a line feed dropped", "a\n" + tooLong, {"a"}},
  };
  for (const auto& c : cases) {
    ChunkReader reader(c.input, 5000);
    EXPECT_EQ(ScanAll(reader), c.want) << c.name;
  }

  // To the parser an overlong line looks like a normal end of file, so it reports success with
  // what came before and "k 2" never appears.
  ChunkReader reader("k 1\n" + tooLong + "\nk 2\n", 5000);
  auto [data, err] = ParserFactory().GetParser()->Parse(Tabular(), reader);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(LinesOf(data), (std::vector<Values>{{"k", "1"}}));
}

// A failing read under the scanner counts as the end of input, so Parse succeeds. The unfinished
// "b 2" is still delivered as the last line, even though no line feed arrived.
TEST(ProcReaderScanner, ReadFailureEndsTheInputKeepingWhatCame) {
  ChunkReader reader("a 1\nb 2", 3, MakeError("device went away"));
  auto [data, err] = ParserFactory().GetParser()->Parse(Tabular(), reader);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(LinesOf(data), (std::vector<Values>{{"a", "1"}, {"b", "2"}}));
}

TEST(SizeReaders, ReadTheValueAndScaleByTheUnit) {
  const std::string text =
      "MemTotal:    2048 kB\n"
      "Big: 3 gB\n"
      "Mid: 5 mB\n"
      "Upper: 3 MB\n"
      "Plain: 42\n"
      "Negative: -7 kB\n"
      "Signed: +7 kB\n"
      "Junk: 12x kB\n"
      "Max: 9223372036854775807\n"
      "Min: -9223372036854775808\n"
      "Over: 9223372036854775808\n"
      "Bare:\n";
  auto [data, err] = ParseText(Config{ModeKeyValue, true, 0, ""}, text);
  ASSERT_FALSE(err) << err.Text();

  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string key;
    bool wantOk;
    std::int64_t wantInt;
    std::int64_t wantBytes;
  };
  // GetInt64 reads the number after the key, and GetBytes multiplies it by the unit behind it:
  // 2048 kB is 2048 * 1024 = 2097152 and 3 gB is 3 * 1024^3 = 3221225472. Without a known unit
  // GetBytes gives 0, even where GetInt64 succeeds, as for Plain. Over is one past the largest
  // int64 and fails instead of wrapping.
  const Case cases[] = {
      {"MemTotal", true, 2048, 2097152},
      {"Big", true, 3, 3221225472},
      {"Mid", true, 5, 5242880},
      {"Upper", true, 3, 0},  // units match exactly, case included
      {"Plain", true, 42, 0},
      {"Negative", true, -7, -7168},
      {"Signed", true, 7, 7168},
      {"Junk", false, 0, 0},
      {"Max", true, kMax, 0},
      {"Min", true, kMin, 0},
      {"Over", false, 0, 0},
      {"Bare", false, 0, 0},
      {"Missing", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto [value, intErr] = GetInt64(data, c.key);
    EXPECT_EQ(!intErr, c.wantOk) << c.key << ": " << intErr.Text();
    // The number is compared only on success, while GetBytes has no error to return and must give
    // 0 for bad, bare or missing keys.
    if (c.wantOk) {
      EXPECT_EQ(value, c.wantInt) << c.key;
    }
    EXPECT_EQ(GetBytes(data, c.key), c.wantBytes) << c.key;
  }
}

}  // namespace
}  // namespace plugin::procParser
