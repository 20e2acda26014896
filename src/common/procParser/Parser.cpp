/*
 * Turns a byte stream into lines of values and looks up numbers in the result. Parse picks a
 * handler for the mode, pulls lines from a LineReader one at a time, lets the handler copy the
 * values out, and stores each line in Data::Lines and, if it has values, in Data::Map as well. The
 * three handlers share ForEachValue and differ only in where they cut. GetInt64 and GetBytes work
 * afterwards on the map alone.
 */
#include "common/procParser/Parser.h"

#include <algorithm>
#include <cstring>

#include "common/format/Formatter.h"
#include "common/text/Text.h"

namespace plugin::procParser {

namespace {

using text::DecodeRune;
using text::TrimSpace;

// Calls `emit` with each trimmed, non-empty piece of the trimmed line cut at
// `separator`; an empty separator cuts between characters.
template <class Emit>
void ForEachValue(std::string_view line, std::string_view separator, Emit&& emit) {
  line = TrimSpace(line);
  if (line.empty()) {
    return;
  }
  const auto emitTrimmed = [&emit](std::string_view piece) {
    piece = TrimSpace(piece);
    if (!piece.empty()) {
      emit(piece);
    }
  };
  if (separator.empty()) {
    while (!line.empty()) {
      // The size is in bytes, so a multi-byte character stays in one piece.
      const std::size_t size = DecodeRune(line).size;
      emitTrimmed(line.substr(0, size));
      line.remove_prefix(size);
    }
    return;
  }
  // Neighbouring separators leave empty pieces, which emitTrimmed drops: "a,,b" cut at "," gives
  // "a" and "b".
  for (;;) {
    const std::size_t at = line.find(separator);
    if (at == std::string_view::npos) {
      emitTrimmed(line);
      return;
    }
    emitTrimmed(line.substr(0, at));
    line.remove_prefix(at + separator.size());
  }
}

Line SplitToLine(std::string_view line, std::string_view separator) {
  Line out;
  ForEachValue(line, separator, [&out](std::string_view value) { out.Values.emplace_back(value); });
  return out;
}

// An optional sign, then at least one digit, within 64 bits.
bool ParseDecimalInt64(std::string_view text, std::int64_t& out) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return false;
  }
  // The negative range reaches one further: 2^63 is allowed after a minus sign, 2^63 - 1
  // otherwise.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot overflow. For a positive number at
    // 922337203685477580, a next digit 7 gives a bound of 922337203685477580 and passes; 8 gives
    // 922337203685477579 and fails.
    if (value > (limit - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  // Negating in unsigned arithmetic also covers 2^63, which has no positive signed counterpart.
  out = static_cast<std::int64_t>(negative ? 0 - value : value);
  return true;
}

constexpr std::size_t kInitialBufferSize = 4096;

}  // namespace

std::vector<std::string> splitLines(std::string_view line, std::string_view separator) {
  return SplitToLine(line, separator).Values;
}

void SplitValues(std::string_view line, std::string_view separator, std::vector<std::string_view>& values) {
  values.clear();
  ForEachValue(line, separator, [&values](std::string_view value) { values.push_back(value); });
}

Line ModeKeyValueHandler::HandleLine(std::string_view line, const Config& /*config*/) const {
  Line out;
  // "MemTotal: 16 kB" becomes "MemTotal", "16", "kB", the layout GetInt64 and GetBytes expect.
  // Only spaces cut within a piece; a tab inside it stays part of the value.
  ForEachValue(line, ":", [&out](std::string_view piece) {
    ForEachValue(piece, " ", [&out](std::string_view value) { out.Values.emplace_back(value); });
  });
  return out;
}

Line ModeTabularHandler::HandleLine(std::string_view line, const Config& /*config*/) const {
  return SplitToLine(line, " ");
}

Line ModeSeparatorHandler::HandleLine(std::string_view line, const Config& config) const {
  return SplitToLine(line, config.Separator);
}

const Error& EndOfFile() {
  // Never destroyed: a worker abandoned by a time-boxed call may still be
  // parsing while the process exits.
  static const Error* endOfFile = new Error(MakeError("End of File"));
  return *endOfFile;
}

bool IsEndOfFile(const Error& err) {
  return err && err.Object() == EndOfFile().Object();
}

procReaderScanner::procReaderScanner(Reader& reader) : reader_(reader), buffer_(kInitialBufferSize) {}

// ReadLine calls this only when the pending bytes hold no line feed and number at most
// kMaxLineLength. With a largest buffer one byte bigger, there is then room for at least one byte,
// so a read of 0 cannot come from a full buffer.
void procReaderScanner::fill() {
  if (end_ == buffer_.size()) {
    if (start_ > 0) {
      // Shifts the unfinished line to the front, which overwrites the bytes behind views returned
      // earlier. All three positions must move together.
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      scanned_ -= start_;
      start_ = 0;
    } else {
      // Doubling from 4096 reaches the cap of 65536 after four steps.
      buffer_.resize(std::min(buffer_.size() * 2, kMaxLineLength + 1));
    }
  }
  const std::size_t room = buffer_.size() - end_;
  auto [n, err] = reader_.Read(buffer_.data() + end_, room);
  // Keeps end_ inside the buffer even if a reader reports more than it was offered.
  n = std::min(n, room);
  end_ += n;
  if (err || n == 0) {
    inputOver_ = true;
  }
}

Result<std::string_view> procReaderScanner::ReadLine() {
  while (!finished_) {
    const char* base = buffer_.data();
    if (const void* found = std::memchr(base + scanned_, '\n', end_ - scanned_)) {
      const auto lineFeed = static_cast<std::size_t>(static_cast<const char*>(found) - base);
      if (lineFeed - start_ > kMaxLineLength) {
        break;
      }
      std::string_view line(base + start_, lineFeed - start_);
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      // Only the positions move here; the bytes stay in place, so the returned view holds until a
      // later call refills the buffer.
      start_ = scanned_ = lineFeed + 1;
      return {line, nullptr};
    }
    // Remembers what was searched, so a line arriving in many small reads is not scanned from its
    // start each time.
    scanned_ = end_;
    const std::size_t pending = end_ - start_;
    if (pending > kMaxLineLength) {
      break;
    }
    if (inputOver_) {
      // Set before the last line is returned, so the next call gives EndOfFile(). That last line
      // keeps a trailing carriage return, as no line feed follows it.
      finished_ = true;
      if (pending == 0) {
        break;
      }
      start_ = end_;
      return {std::string_view(base + end_ - pending, pending), nullptr};
    }
    fill();
  }
  finished_ = true;
  return {{}, EndOfFile()};
}

const LineHandler* DefaultParserDependencies::GetModeHandler(Mode mode) const {
  // Never destroyed, for the same reason as EndOfFile.
  static const LineHandler* keyValue = new ModeKeyValueHandler;
  static const LineHandler* tabular = new ModeTabularHandler;
  static const LineHandler* separator = new ModeSeparatorHandler;
  switch (mode) {
    case ModeKeyValue: return keyValue;
    case ModeTabular: return tabular;
    case ModeSeparator: return separator;
  }
  // Reached by integers outside the three modes; Parse turns the null handler into an error.
  return nullptr;
}

std::unique_ptr<LineReader> DefaultParserDependencies::GetReader(const Config& /*config*/, Reader& reader) const {
  return std::make_unique<procReaderScanner>(reader);
}

Result<Data> simpleParser::Parse(const Config& config, Reader& reader) {
  const LineHandler* handler = deps_->GetModeHandler(config.ParserMode);
  if (handler == nullptr) {
    return {{}, Errorf("unknown parser mode %d", static_cast<int>(config.ParserMode))};
  }
  const std::unique_ptr<LineReader> lines = deps_->GetReader(config, reader);
  Data data;
  std::size_t held = 0;
  for (;;) {
    auto [text, err] = lines->ReadLine();
    if (err) {
      if (IsEndOfFile(err)) {
        return {std::move(data), nullptr};
      }
      return {{}, err};
    }
    // Only lines of length 0 are skipped; a line of blanks still adds a Line without values.
    if (config.IgnoreNewLine && text.empty()) {
      continue;
    }
    Line line = handler->HandleLine(text, config);
    std::size_t size = sizeof(Line);
    for (const std::string& value : line.Values) {
      size += sizeof(std::string) + value.size();
    }
    // A line with values is stored twice, in Lines and in Map. The sum never shrinks, so lines
    // whose map entry is later replaced still count in full.
    held += line.Values.empty() ? size : 2 * size;
    if (held > kMaxParsedBytes) {
      return {{}, Errorf("input too large: its lines take more than %d bytes", kMaxParsedBytes)};
    }
    if (!line.Values.empty()) {
      // The negative test must come before the cast, which would make a huge index. One short line
      // fails the whole parse: KeyField 2 with "a b" is out of range.
      if (config.KeyField < 0 || static_cast<std::size_t>(config.KeyField) >= line.Values.size()) {
        return {{}, MakeError("index out of range")};
      }
      // Copies the line, so it has to happen before the move into Lines below.
      data.Map.insert_or_assign(line.Values[static_cast<std::size_t>(config.KeyField)], line);
    }
    data.Lines.push_back(std::move(line));
  }
}

std::unique_ptr<Parser> ParserFactory::GetParser() const {
  return std::make_unique<simpleParser>(std::make_shared<DefaultParserDependencies>());
}

Result<std::int64_t> GetInt64(const Data& data, std::string_view key) {
  const auto found = data.Map.find(key);
  if (found == data.Map.end()) {
    return {0, Errorf("%s: key not found", key)};
  }
  const std::vector<std::string>& values = found->second.Values;
  // The number is taken from position 1 whatever KeyField was used for indexing.
  if (values.size() < 2) {
    return {0, Errorf("%s: no value", key)};
  }
  std::int64_t value = 0;
  if (!ParseDecimalInt64(values[1], value)) {
    return {0, Errorf("%s: %s is not a 64-bit decimal integer", key, values[1])};
  }
  return {value, nullptr};
}

std::int64_t GetBytes(const Data& data, std::string_view key) {
  auto [value, err] = GetInt64(data, key);
  if (err) {
    return 0;
  }
  // GetInt64 succeeded, so the key is present and the result of find can be dereferenced.
  const std::vector<std::string>& values = data.Map.find(key)->second.Values;
  // A number without a unit gives 0, not the number itself: "16 kB" yields 16384, a bare "16"
  // yields 0.
  if (values.size() < 3) {
    return 0;
  }
  std::uint64_t unit = 0;
  if (values[2] == "kB") {
    unit = std::uint64_t{1} << 10;
  } else if (values[2] == "mB") {
    unit = std::uint64_t{1} << 20;
  } else if (values[2] == "gB") {
    unit = std::uint64_t{1} << 30;
  } else {
    return 0;
  }
  // Sizes that do not fit wrap around instead of being undefined.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) * unit);
}

}  // namespace plugin::procParser
