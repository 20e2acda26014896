#pragma once

// The JSON Schema (draft 2020-12) of a record's JSON form, derived from the
// record's own field table, so the published schema says exactly what the
// writer writes: every key, its type, the keys that are always written
// (required) and the values that may be null. Every record reached gets a
// definition under "$defs", named after its C++ type.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>

#include "resourceModel/Record.h"

namespace testsupport {

class RecordSchema {
 public:
  // The schema document of record R.
  template <plugin::resourceModel::RecordType R>
  [[nodiscard]] static plugin::json::Value Document(const std::string& id, const std::string& title,
                                                    const std::string& description) {
    RecordSchema schema;
    plugin::json::Value root = {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                                {"$id", id},
                                {"title", title},
                                {"description", description}};
    root["$ref"] = schema.Ref<R>()["$ref"];
    root["$defs"] = schema.defs_;
    return root;
  }

  // The visitor of a field table.
  template <class T>
  void Field(std::string_view key, const T& /*value*/, plugin::resourceModel::Omit omit = {}) {
    properties_->emplace(std::string(key), TypeOf<T>());
    // Times and records held directly are written even when marked to be
    // left out.
    const bool always = omit == plugin::resourceModel::Omit::No || std::is_same_v<T, plugin::Time> ||
                        plugin::resourceModel::RecordType<T>;
    if (always && !including_) {
      required_->push_back(std::string(key));
    }
  }

  // An included record's keys appear only when it is present.
  template <plugin::resourceModel::RecordType R>
  void Include(const std::optional<R>& /*included*/) {
    const bool outer = including_;
    including_ = true;
    const R probe{};
    R::Fields(probe, *this);
    including_ = outer;
  }

 private:
  RecordSchema() = default;

  template <class T>
  static std::string NameOf() {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), &std::free);
    std::string text = status == 0 && name ? name.get() : typeid(T).name();
    // Records of different folders share no names; the last part is enough.
    const std::size_t colon = text.rfind("::");
    return colon == std::string::npos ? text : text.substr(colon + 2);
  }

  // A reference to the definition of R, made on first use.
  template <plugin::resourceModel::RecordType R>
  plugin::json::Value Ref() {
    const std::string name = NameOf<R>();
    if (!defs_.contains(name)) {
      defs_[name] = plugin::json::Value::object();  // marks it while its fields are read
      plugin::json::Value properties = plugin::json::Value::object();
      plugin::json::Value required = plugin::json::Value::array();
      auto* outerProperties = properties_;
      auto* outerRequired = required_;
      const bool outerIncluding = including_;
      properties_ = &properties;
      required_ = &required;
      including_ = false;
      const R probe{};
      R::Fields(probe, *this);
      properties_ = outerProperties;
      required_ = outerRequired;
      including_ = outerIncluding;
      defs_[name] = {
          {"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
    }
    return {{"$ref", "#/$defs/" + name}};
  }

  static plugin::json::Value Nullable(plugin::json::Value schema) {
    return {{"anyOf", {std::move(schema), {{"type", "null"}}}}};
  }

  template <class T>
  plugin::json::Value TypeOf() {
    using plugin::json::Value;
    namespace detail = plugin::resourceModel::detail;
    if constexpr (std::is_same_v<T, std::string>) {
      return {{"type", "string"}};
    } else if constexpr (std::is_same_v<T, bool>) {
      return {{"type", "boolean"}};
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return {{"type", "integer"}};
    } else if constexpr (std::is_integral_v<T>) {
      return {{"type", "integer"}, {"minimum", 0}};
    } else if constexpr (std::is_same_v<T, double>) {
      return {{"type", "number"}};
    } else if constexpr (std::is_same_v<T, plugin::Time>) {
      return {{"type", "string"},
              {"pattern", R"(^-?\d{4,}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?(Z|[+-]\d{2}:\d{2})$)"}};
    } else if constexpr (std::is_same_v<T, plugin::json::Value>) {
      return {{"type", Value::array({"object", "null"})}};
    } else if constexpr (detail::kIsOptional<T>) {
      return Nullable(TypeOf<typename T::value_type>());
    } else if constexpr (detail::kIsVector<T>) {
      return {{"type", "array"}, {"items", TypeOf<typename T::value_type>()}};
    } else if constexpr (plugin::resourceModel::RecordType<T>) {
      return Ref<T>();
    } else {
      static_assert(detail::kUnsupported<T>, "no JSON form for this field type");
    }
  }

  plugin::json::Value defs_ = plugin::json::Value::object();
  plugin::json::Value* properties_ = nullptr;
  plugin::json::Value* required_ = nullptr;
  bool including_ = false;
};

}  // namespace testsupport
