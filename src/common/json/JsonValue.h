#pragma once

// Reading JSON values: parsing the first value of a text, the generic value
// form used for maps, and typed field readers with the program's key rule
// (exact key first, then the same key without regard to letter case; keys
// without a field are ignored; absent or null keys leave the field as it was).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/exception/Error.h"

namespace plugin::json {

// A generic JSON value: objects are maps with keys in byte order, numbers
// are doubles once read through ParseGeneric.
using Value = nlohmann::json;

// Parses the first JSON value of `text`; what follows it is not looked at.
// Nesting deeper than kMaxDepth is refused rather than risk the stack.
inline constexpr int kMaxDepth = 10000;
[[nodiscard]] Result<Value> ParseFirst(std::string_view text);

// Readers that decode into records need what a parsed value does not keep:
// the order of an object's keys, keys that repeat or differ only in case,
// and the raw text of a value. They read the text instead.
//
// The text of the first value of `text`, as ParseFirst reads it (after a
// byte order mark and white space, up to the value's end); `text` holds
// valid JSON.
[[nodiscard]] std::string_view FirstValue(std::string_view text);
// The compact JSON form of a value that has no source text of its own.
[[nodiscard]] std::string ValueText(const Value& value);

// One member of an object as written: its key, unescaped, and the raw text
// of its value.
struct RawMember {
  std::string key;
  std::string_view raw;
};

// The members of the object in `raw`, in input order, repeated keys kept;
// the elements of the array in `raw`. `raw` is valid JSON (a source text or
// a part of one); anything but an object or an array gives no members.
[[nodiscard]] std::vector<RawMember> RawMembers(std::string_view raw);
[[nodiscard]] std::vector<std::string_view> RawElements(std::string_view raw);

// The JSON kind of raw JSON text as a word (see KindName), and its value.
[[nodiscard]] std::string_view RawKindName(std::string_view raw);
[[nodiscard]] Value ParseRaw(std::string_view raw);

// The field a key decodes into, as an index into `names`: the name equal to
// the key, else the first equal to it without regard to letter case.
[[nodiscard]] std::optional<std::size_t> MatchKey(std::string_view key, std::span<const std::string_view> names);

// Turns every number of a parsed value into a double, the form generic maps
// hold numbers in.
void NumbersToDouble(Value& value);

// Reads fields of one JSON object into typed places. The first type error is
// kept; later fields are still read.
class ObjectReader {
 public:
  explicit ObjectReader(const Value& object) : object_(object) {}

  // The value under `key` by the key rule, or null when absent.
  [[nodiscard]] const Value* Find(std::string_view key) const;

  void Read(std::string_view key, std::string& field);
  void Read(std::string_view key, bool& field);
  void Read(std::string_view key, std::int64_t& field);
  void Read(std::string_view key, std::int32_t& field);
  void Read(std::string_view key, std::vector<std::string>& field);
  void Read(std::string_view key, std::map<std::string, std::string>& field);

  [[nodiscard]] const Error& Err() const { return err_; }
  void SetError(Error err) {
    if (!err_) {
      err_ = std::move(err);
    }
  }

 private:
  void TypeError(std::string_view key, const Value& value, std::string_view want);

  const Value& object_;
  Error err_;
};

// The JSON kind of a value as a word ("string", "number", ...).
[[nodiscard]] std::string_view KindName(const Value& value);

// Decodes a value into a string or number place; false and an error when
// the JSON kind does not fit.
[[nodiscard]] Error DecodeString(const Value& value, std::string& out);
[[nodiscard]] Error DecodeInt64(const Value& value, std::int64_t& out);

// Typed readers of one value, for readers that walk an object's members
// themselves. They follow ObjectReader: null leaves the field as it is, a
// value of the wrong kind leaves it too and gives the error, naming `key`.
[[nodiscard]] Error ReadValue(std::string_view key, const Value& value, std::string& field);
[[nodiscard]] Error ReadValue(std::string_view key, const Value& value, bool& field);
[[nodiscard]] Error ReadValue(std::string_view key, const Value& value, std::int64_t& field);
[[nodiscard]] Error ReadValue(std::string_view key, const Value& value, std::vector<std::string>& field);
[[nodiscard]] Error ReadValue(std::string_view key, const Value& value, std::map<std::string, std::string>& field);

}  // namespace plugin::json
