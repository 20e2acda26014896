#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/timeutil/Time.h"

namespace plugin::json {

struct WriterOptions {
  // Write <, > and & inside strings as \u003c, \u003e and \u0026.
  bool escapeHtml = true;
  // Indent nested levels by this text per level, one element per line;
  // empty gives compact output.
  std::string_view indent = "   ";
  // Give up (the writer fails) once the text passes this many bytes, so a
  // value too big to be of use costs no more than that; 0 for no limit.
  // Checked between the values of a generic value (Value).
  std::size_t maxSize = 0;
};

// Takes the text of a JsonWriter piece by piece, for a document that is
// passed on (hashed, sent) as it is written instead of held whole.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Take(std::string_view text) = 0;
};

// Streams one JSON document into a string. Every value the program writes
// (records, maps, files, checksums, log records) goes through this writer so
// that they share one set of rules: strings escaped as JSON requires with
// invalid UTF-8 written as \ufffd and U+2028/U+2029 escaped, doubles in the
// shortest form that reads back (exponent form below 1e-6 and from 1e21),
// integers as integers, map keys in the order the caller gives.
//
// With a sink, the string is only a buffer: whenever an object or array
// begins or ends with at least kSpill bytes in it, they go to the sink and
// the string is emptied; Flush hands over the rest once the value is done.
class JsonWriter {
 public:
  static constexpr std::size_t kSpill = std::size_t{64} << 10;

  explicit JsonWriter(std::string& out, WriterOptions options = {}, TextSink* sink = nullptr);

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);

  void String(std::string_view value);
  void Int(std::int64_t value);
  void Uint(std::uint64_t value);
  // A value that is not finite cannot be written: the writer fails.
  void Double(double value);
  void Bool(bool value);
  void Null();
  void Time(const plugin::Time& value);
  // Any generic JSON value; object keys come out in ascending byte order.
  void Value(const nlohmann::json& value);

  // Whether some value could not be written, and why.
  [[nodiscard]] bool Failed() const { return !failure_.empty(); }
  [[nodiscard]] const std::string& Failure() const { return failure_; }
  void Fail(std::string reason);

  // Hands whatever is buffered to the sink (nothing without one).
  void Flush();
  // Bytes written so far, handed on or buffered.
  [[nodiscard]] std::size_t Written() const { return spilled_ + out_.size(); }

 private:
  struct Level {
    bool array = false;
    bool empty = true;
  };
  void BeforeValue();
  void Close(char bracket);
  void Newline();
  void Spill();

  std::string& out_;
  WriterOptions options_;
  TextSink* sink_;
  std::size_t spilled_ = 0;
  std::vector<Level> levels_;
  bool afterKey_ = false;
  std::string failure_;
};

// Appends `value` as a quoted JSON string.
void AppendQuoted(std::string& out, std::string_view value, bool escapeHtml);
// Appends a double in the JSON number form; false when it is not finite.
bool AppendDouble(std::string& out, double value);

}  // namespace plugin::json
