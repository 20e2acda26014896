#pragma once

// Reading JSON values: parsing the first value of a text, the generic value
// form used for maps, and typed field readers with the program's key rule
// (exact key first, then the same key without regard to letter case; keys
// without a field are ignored; absent or null keys leave the field as it was).

#include <cstdint>
#include <map>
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

}  // namespace plugin::json
