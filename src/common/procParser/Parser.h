#pragma once

// The line parser: turns line-oriented text (key-value files such as
// /proc/meminfo, blank-separated tables, lines split at a separator) into
// lines of trimmed values and an index from one value of each line to it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"

namespace plugin::procParser {

// How a line is split into values. Other integers can be stored (callers
// never use them); parsing with one fails.
enum Mode : int {
  ModeKeyValue = 10,   // at ":", then each piece at blanks
  ModeTabular = 20,    // at blanks
  ModeSeparator = 30,  // at Config::Separator
};

struct Config {
  Mode ParserMode = ModeKeyValue;
  bool IgnoreNewLine = false;  // skip lines of length 0
  int KeyField = 0;            // position of the value that indexes a line in Data::Map
  std::string Separator;       // ModeSeparator only
};

struct Line {
  std::vector<std::string> Values;
  friend bool operator==(const Line&, const Line&) = default;
};

struct Data {
  std::vector<Line> Lines;  // in input order, lines without values included
  // Key value to line; a later line with the same key replaces an earlier one.
  std::map<std::string, Line, std::less<>> Map;
};

// Splits one line into values.
class LineHandler {
 public:
  virtual ~LineHandler() = default;
  [[nodiscard]] virtual Line HandleLine(std::string_view line, const Config& config) const = 0;
};

class ModeKeyValueHandler final : public LineHandler {
 public:
  [[nodiscard]] Line HandleLine(std::string_view line, const Config& config) const override;
};

class ModeTabularHandler final : public LineHandler {
 public:
  [[nodiscard]] Line HandleLine(std::string_view line, const Config& config) const override;
};

class ModeSeparatorHandler final : public LineHandler {
 public:
  [[nodiscard]] Line HandleLine(std::string_view line, const Config& config) const override;
};

// The error a line reader gives when no line is left ("End of File").
[[nodiscard]] const Error& EndOfFile();
[[nodiscard]] bool IsEndOfFile(const Error& err);

// Cuts a byte stream into lines.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its line end; the view stays valid until the next
  // call. Fails with EndOfFile() when no line is left.
  [[nodiscard]] virtual Result<std::string_view> ReadLine() = 0;
};

// Lines end at a line feed, and a carriage return just before it is dropped;
// a last line without a line feed still counts. A line longer than
// kMaxLineLength bytes, or a failing read, ends the input right there. The
// buffer starts small and never grows past kMaxLineLength + 1 bytes.
class procReaderScanner final : public LineReader {
 public:
  static constexpr std::size_t kMaxLineLength = 65535;

  explicit procReaderScanner(Reader& reader);
  [[nodiscard]] Result<std::string_view> ReadLine() override;

 private:
  // Makes room at the end of the buffer and reads into it; a read of
  // nothing or a failure marks the input as over.
  void fill();

  Reader& reader_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;    // first byte of the current line
  std::size_t scanned_ = 0;  // bytes before this hold no line feed of the current line
  std::size_t end_ = 0;      // end of the bytes read
  bool inputOver_ = false;
  bool finished_ = false;
};

// The replaceable parts of a parser.
class ParserDependencies {
 public:
  virtual ~ParserDependencies() = default;
  // The handler for a mode, nullptr for a mode without one.
  [[nodiscard]] virtual const LineHandler* GetModeHandler(Mode mode) const = 0;
  [[nodiscard]] virtual std::unique_ptr<LineReader> GetReader(const Config& config, Reader& reader) const = 0;
};

// The three mode handlers and procReaderScanner.
class DefaultParserDependencies final : public ParserDependencies {
 public:
  [[nodiscard]] const LineHandler* GetModeHandler(Mode mode) const override;
  [[nodiscard]] std::unique_ptr<LineReader> GetReader(const Config& config, Reader& reader) const override;
};

// The most memory the lines parsed from one input may take, as estimated
// from their values (an indexed line counts twice). Nothing the program
// parses comes near it; a huge or endless input would otherwise hold many
// times its own size.
inline constexpr std::size_t kMaxParsedBytes = std::size_t{32} * 1024 * 1024;

class Parser {
 public:
  virtual ~Parser() = default;
  // Reads `reader` to its end. It does not close the reader: its owner does.
  // Fails with "index out of range" when KeyField is outside a line that has
  // values, and once the lines pass kMaxParsedBytes (the lines read so far
  // are dropped); a failing read ends the input without an error.
  [[nodiscard]] virtual Result<Data> Parse(const Config& config, Reader& reader) = 0;
};

class simpleParser final : public Parser {
 public:
  explicit simpleParser(std::shared_ptr<const ParserDependencies> deps) : deps_(std::move(deps)) {}
  [[nodiscard]] Result<Data> Parse(const Config& config, Reader& reader) override;

 private:
  std::shared_ptr<const ParserDependencies> deps_;
};

// Builds the default parser; collectors hold one to make parsers on demand.
class ParserFactory {
 public:
  virtual ~ParserFactory() = default;
  [[nodiscard]] virtual std::unique_ptr<Parser> GetParser() const;
};

// Trims the line; an empty result gives no values. Otherwise splits it at
// every occurrence of `separator` (an empty separator splits between
// characters) and keeps the trimmed pieces that are not empty.
[[nodiscard]] std::vector<std::string> splitLines(std::string_view line, std::string_view separator);
// splitLines into views of `line`, reusing `values` (cleared first): for
// readers of long outputs that want the values of one line at a time
// without copying them.
void SplitValues(std::string_view line, std::string_view separator, std::vector<std::string_view>& values);

// The second value of the line stored under `key`, read as a signed 64-bit
// decimal integer (optional sign, digits only).
[[nodiscard]] Result<std::int64_t> GetInt64(const Data& data, std::string_view key);

// GetInt64 scaled by the line's third value: "kB", "mB" or "gB" (exactly
// these) multiply by 1024, 1024^2, 1024^3. 0 when GetInt64 fails, the unit is
// missing or is anything else.
[[nodiscard]] std::int64_t GetBytes(const Data& data, std::string_view key);

}  // namespace plugin::procParser
