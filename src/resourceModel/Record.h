#pragma once

// The JSON form shared by all inventory records.
//
// A record lists its fields once, as a table in a static template
// `Fields(self, visitor)`: one `v.Field("jsonKey", self.Member, Omit::Empty)`
// line per field, in the order the keys are written. The same table drives
// the writer (a FieldWriter streaming into a JsonWriter) and the reader (a
// FieldReader over the JSON text), so key order, key spelling and omission
// cannot drift apart between the two directions.
//
// How a field is written follows from its C++ type:
// - std::string, bool, integers, double: as such; with Omit::Empty they are
//   left out when "", false or 0;
// - plugin::Time: RFC 3339 with nanoseconds, never left out (even when
//   marked Omit::Empty, which the tables keep as the field is declared);
// - a record held directly: an object, never left out either;
// - std::optional<Record> (a reference): null when absent (left out with
//   Omit::Empty), the object when present, even if nothing in it is set;
// - std::vector<X>: an array, [] when empty (left out with Omit::Empty);
//   used where absent and empty are written alike;
// - std::optional<std::vector<X>>: null when absent, [] when empty;
// - json::Value (a map): keys in ascending byte order, null when absent.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/exception/Error.h"
#include "common/json/JsonValue.h"
#include "common/json/JsonWriter.h"
#include "common/json/SerializerJSON.h"
#include "common/text/Text.h"
#include "common/timeutil/Time.h"

namespace plugin::resourceModel {

// Whether a field is left out of its object when it holds its empty value.
enum class Omit : bool { No, Empty };

template <class T>
class Record;

template <class T>
concept RecordType = std::derived_from<T, Record<T>>;

namespace detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;
template <class T>
inline constexpr bool kUnsupported = false;
}  // namespace detail

// Writes records field by field into a JsonWriter.
class FieldWriter {
 public:
  explicit FieldWriter(json::JsonWriter& writer) : writer_(writer) {}

  template <class T>
  void Field(std::string_view key, const T& value, Omit omit = Omit::No) {
    if (omit == Omit::Empty && IsEmpty(value)) {
      return;
    }
    writer_.Key(key);
    Write(value);
  }

  // A record included without a key of its own: its fields become fields of
  // the including object when it is present, and nothing appears otherwise.
  template <RecordType R>
  void Include(const std::optional<R>& included) {
    if (included) {
      R::Fields(*included, *this);
    }
  }

  template <class T>
  void Write(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      writer_.String(value);
    } else if constexpr (std::is_same_v<T, bool>) {
      writer_.Bool(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      writer_.Int(value);
    } else if constexpr (std::is_integral_v<T>) {
      writer_.Uint(value);
    } else if constexpr (std::is_same_v<T, double>) {
      writer_.Double(value);
    } else if constexpr (std::is_same_v<T, plugin::Time>) {
      writer_.Time(value);
    } else if constexpr (std::is_same_v<T, json::Value>) {
      writer_.Value(value);
    } else if constexpr (detail::kIsOptional<T>) {
      if (!value) {
        writer_.Null();
        return;
      }
      Write(*value);
    } else if constexpr (detail::kIsVector<T>) {
      writer_.BeginArray();
      for (const auto& item : value) {
        Write(item);
      }
      writer_.EndArray();
    } else if constexpr (RecordType<T>) {
      writer_.BeginObject();
      T::Fields(value, *this);
      writer_.EndObject();
    } else {
      static_assert(detail::kUnsupported<T>, "no JSON form for this field type");
    }
  }

 private:
  template <class T>
  static bool IsEmpty(const T& value) {
    if constexpr (std::is_same_v<T, std::string> || detail::kIsVector<T>) {
      return value.empty();
    } else if constexpr (std::is_same_v<T, bool>) {
      return !value;
    } else if constexpr (std::is_arithmetic_v<T>) {
      return value == 0;
    } else if constexpr (std::is_same_v<T, json::Value>) {
      return value.is_null() || (value.is_object() && value.empty());
    } else if constexpr (detail::kIsOptional<T>) {
      if constexpr (detail::kIsVector<typename T::value_type>) {
        return !value || value->empty();
      } else {
        return !value.has_value();
      }
    } else {
      // Times and records held directly are always written.
      return false;
    }
  }

  json::JsonWriter& writer_;
};

// Reads records from JSON, key by key in the order of the input. Each key
// decodes into the field with exactly that key, or else the first one equal
// to it without regard to letter case, so a later key that repeats a key or
// differs from it only in case decodes over the same field; other keys are
// ignored and a field whose key is absent keeps its value. A record decoded
// into a record already holding values keeps the fields the input does not
// name. A value of the wrong kind leaves its field as it was; the first
// such error is kept and the remaining keys are still read.
//
// The reader works on the text of the input, since a parsed value keeps
// neither the order of keys nor repeated keys.
class FieldReader {
 public:
  // Reads a whole record from a value: null leaves it as it is, anything but
  // an object is an error.
  // `text` is the value's JSON text.
  template <RecordType R>
  [[nodiscard]] static Error ReadRecord(const json::Value& value, std::string_view text, R& record) {
    if (value.is_null()) {
      return nullptr;
    }
    if (!value.is_object()) {
      return NotAnObject(json::KindName(value));
    }
    return ReadRecordText(text, record);
  }

  // The visitor of a field table: while matching, it looks for the field a
  // key decodes into; while decoding, it reads the value into that field.
  template <class T>
  void Field(std::string_view key, T& field, Omit /*omit*/ = Omit::No) {
    const int ordinal = next_++;
    if (matching_) {
      Consider(key, ordinal);
      return;
    }
    if (ordinal == target_) {
      Read(key, raw_, field);
    }
  }

  // An included record's fields count as fields of the including record;
  // it is made present as soon as one of its keys appears.
  template <RecordType R>
  void Include(std::optional<R>& included) {
    if (matching_) {
      R probe{};
      R::Fields(probe, *this);
      return;
    }
    const int count = FieldCount<R>();
    if (target_ < next_ || target_ >= next_ + count) {
      next_ += count;
      return;
    }
    if (!included) {
      included.emplace();
    }
    R::Fields(*included, *this);
  }

 private:
  FieldReader() = default;

  template <RecordType R>
  [[nodiscard]] static Error ReadRecordText(std::string_view raw, R& record) {
    FieldReader reader;
    for (const json::RawMember& member : json::RawMembers(raw)) {
      reader.key_ = member.key;
      reader.exact_ = -1;
      reader.folded_ = -1;
      reader.matching_ = true;
      reader.next_ = 0;
      R::Fields(record, reader);
      reader.target_ = reader.exact_ >= 0 ? reader.exact_ : reader.folded_;
      if (reader.target_ < 0) {
        continue;
      }
      reader.matching_ = false;
      reader.next_ = 0;
      reader.raw_ = member.raw;
      R::Fields(record, reader);
    }
    return reader.err_;
  }

  template <RecordType R>
  static int FieldCount() {
    static const int count = [] {
      FieldReader counter;
      counter.matching_ = true;
      R probe{};
      R::Fields(probe, counter);
      return counter.next_;
    }();
    return count;
  }

  void Consider(std::string_view key, int ordinal) {
    if (exact_ < 0 && key == key_) {
      exact_ = ordinal;
    } else if (folded_ < 0 && text::EqualsIgnoreCase(key, key_)) {
      folded_ = ordinal;
    }
  }

  void Read(std::string_view key, std::string_view raw, std::string& field);
  void Read(std::string_view key, std::string_view raw, bool& field);
  void Read(std::string_view key, std::string_view raw, std::int32_t& field);
  void Read(std::string_view key, std::string_view raw, std::int64_t& field);
  void Read(std::string_view key, std::string_view raw, std::uint32_t& field);
  void Read(std::string_view key, std::string_view raw, std::uint64_t& field);
  void Read(std::string_view key, std::string_view raw, double& field);
  void Read(std::string_view key, std::string_view raw, plugin::Time& field);
  void Read(std::string_view key, std::string_view raw, json::Value& field);

  // A reference or a list that may be absent: null makes it absent; a
  // present one is decoded into.
  template <class T>
  void Read(std::string_view key, std::string_view raw, std::optional<T>& field) {
    if (json::RawKindName(raw) == "null") {
      field.reset();
      return;
    }
    if (!field) {
      field.emplace();
    }
    Read(key, raw, *field);
  }

  template <class T>
  void Read(std::string_view key, std::string_view raw, std::vector<T>& field) {
    const std::string_view kind = json::RawKindName(raw);
    if (kind == "null") {
      field.clear();
      return;
    }
    if (kind != "array") {
      TypeError(key, kind, "array");
      return;
    }
    const std::vector<std::string_view> elements = json::RawElements(raw);
    std::vector<T> items(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (json::RawKindName(elements[i]) != "null") {
        Read(key, elements[i], items[i]);
      }
    }
    field = std::move(items);
  }

  template <RecordType R>
  void Read(std::string_view /*key*/, std::string_view raw, R& field) {
    const std::string_view kind = json::RawKindName(raw);
    if (kind == "null") {
      return;
    }
    if (kind != "object") {
      SetError(NotAnObject(kind));
      return;
    }
    SetError(ReadRecordText(raw, field));
  }

  void SetError(const Error& err) {
    if (err && !err_) {
      err_ = err;
    }
  }
  void TypeError(std::string_view key, std::string_view kind, std::string_view want);
  [[nodiscard]] static Error NotAnObject(std::string_view kind);

  bool matching_ = false;
  std::string key_;  // the key being matched
  int exact_ = -1;   // ordinal of the field with exactly that key
  int folded_ = -1;  // of the first equal to it without regard to case
  int target_ = -1;  // of the field being decoded
  int next_ = 0;     // ordinal of the next field of the table
  std::string_view raw_;
  Error err_;
};

// Base of every record: gives it the Encodable and Decodable interfaces
// from its field table, so that the JSON file writer and reader, the
// answer encoder and the checksum all take any record.
template <class T>
class Record : public json::Encodable, public json::Decodable {
 public:
  void EncodeJson(json::JsonWriter& writer) const final;
  [[nodiscard]] Error DecodeJson(const json::Value& value) final;
  [[nodiscard]] Error DecodeJsonText(const json::Value& value, std::string_view text) final;
  // The base holds no data: records compare by their own fields, each
  // record declaring a defaulted operator==.
  bool operator==(const Record& /*other*/) const { return true; }

 protected:
  Record() = default;
  Record(const Record&) = default;
  Record(Record&&) noexcept = default;
  Record& operator=(const Record&) = default;
  Record& operator=(Record&&) noexcept = default;
  ~Record() override = default;
};

template <class T>
void Record<T>::EncodeJson(json::JsonWriter& writer) const {
  FieldWriter(writer).Write(static_cast<const T&>(*this));
}

template <class T>
Error Record<T>::DecodeJson(const json::Value& value) {
  return FieldReader::ReadRecord(value, json::ValueText(value), static_cast<T&>(*this));
}

template <class T>
Error Record<T>::DecodeJsonText(const json::Value& value, std::string_view text) {
  return FieldReader::ReadRecord(value, text, static_cast<T&>(*this));
}

// A list written as one JSON array: [] when empty, null when an optional
// list is absent.
template <class T>
class ListOf final : public json::Encodable {
 public:
  explicit ListOf(const std::vector<T>& items) : items_(&items) {}
  explicit ListOf(const std::optional<std::vector<T>>& items) : items_(items ? &*items : nullptr) {}

  void EncodeJson(json::JsonWriter& writer) const override {
    if (items_ == nullptr) {
      writer.Null();
      return;
    }
    FieldWriter(writer).Write(*items_);
  }

 private:
  const std::vector<T>* items_;
};

// Encodes a value with the two switches of the JSON form: whether <, > and &
// are escaped, and the indentation (empty for compact text). Fails, with no
// text, when some value has no JSON form.
[[nodiscard]] Result<std::string> Encode(const json::Encodable& value, json::WriterOptions options);
// The same text handed to `sink` a piece at a time as it is written, never
// held whole. On failure part of it may already have gone to the sink.
[[nodiscard]] Error EncodeInto(const json::Encodable& value, json::WriterOptions options, json::TextSink& sink);

}  // namespace plugin::resourceModel
