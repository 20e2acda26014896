#pragma once

// A printf-style formatter for the verbs the program's log and error texts
// use: %v (default form), %+v (detailed form), %s, %d, %x, %q, %t, %f, %g,
// %e and %%, with optional flags, width and precision.
//
// A type takes part by providing, findable by argument-dependent lookup,
//   void FormatValue(std::string& out, const T& value, const plugin::FormatSpec& spec);

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/exception/Error.h"

namespace plugin {

struct FormatSpec {
  char verb = 'v';
  bool plus = false;   // '+': detailed form for %v
  bool minus = false;  // '-': pad on the right
  bool zero = false;   // '0': pad numbers with zeros
  bool sharp = false;  // '#'
  bool space = false;  // ' '
  int width = -1;
  int precision = -1;
};

void FormatValue(std::string& out, std::string_view value, const FormatSpec& spec);
void FormatValue(std::string& out, const std::string& value, const FormatSpec& spec);
void FormatValue(std::string& out, const char* value, const FormatSpec& spec);
void FormatValue(std::string& out, bool value, const FormatSpec& spec);
void FormatValue(std::string& out, char value, const FormatSpec& spec);
void FormatValue(std::string& out, std::int64_t value, const FormatSpec& spec);
void FormatValue(std::string& out, std::uint64_t value, const FormatSpec& spec);
void FormatValue(std::string& out, double value, const FormatSpec& spec);
void FormatValue(std::string& out, const Error& value, const FormatSpec& spec);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) void FormatValue(std::string& out, T value, const FormatSpec& spec) {
  if constexpr (std::is_signed_v<T>) {
    FormatValue(out, static_cast<std::int64_t>(value), spec);
  } else {
    FormatValue(out, static_cast<std::uint64_t>(value), spec);
  }
}

template <class T>
requires std::is_floating_point_v<T>
void FormatValue(std::string& out, T value, const FormatSpec& spec) {
  FormatValue(out, static_cast<double>(value), spec);
}

// Lists print as [a b c], maps as map[k:v k:v], absent optionals as <nil>.
template <class T>
void FormatValue(std::string& out, const std::vector<T>& values, const FormatSpec& spec);
template <class K, class V>
void FormatValue(std::string& out, const std::map<K, V>& values, const FormatSpec& spec);
template <class T>
void FormatValue(std::string& out, const std::optional<T>& value, const FormatSpec& spec);

// One argument of a format call, referring to the caller's value.
class FormatArg {
 public:
  template <class T>
  FormatArg(const T& value)  // NOLINT(google-explicit-constructor): built from each argument in place.
  {
    if constexpr (std::is_array_v<T>) {
      view_ = std::string_view(value);
      ptr_ = &view_;
      fn_ = &Thunk<std::string_view>;
    } else {
      ptr_ = &value;
      fn_ = &Thunk<T>;
    }
  }
  void Format(std::string& out, const FormatSpec& spec) const { fn_(out, ptr_, spec); }

 private:
  template <class T>
  static void Thunk(std::string& out, const void* ptr, const FormatSpec& spec) {
    FormatValue(out, *static_cast<const T*>(ptr), spec);
  }
  const void* ptr_ = nullptr;
  void (*fn_)(std::string&, const void*, const FormatSpec&) = nullptr;
  std::string_view view_;
};

// Renders `format` with the arguments into `out`.
void AppendFormat(std::string& out, std::string_view format, std::span<const FormatArg> args);

template <class... Args>
[[nodiscard]] std::string Sprintf(std::string_view format, const Args&... args) {
  std::string out;
  if constexpr (sizeof...(Args) == 0) {
    AppendFormat(out, format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    AppendFormat(out, format, list);
  }
  return out;
}

// A plain error whose text is the formatted message.
template <class... Args>
[[nodiscard]] Error Errorf(std::string_view format, const Args&... args) {
  return MakeError(Sprintf(format, args...));
}

template <class T>
void FormatValue(std::string& out, const std::vector<T>& values, const FormatSpec& spec) {
  out += '[';
  bool first = true;
  for (const auto& value : values) {
    if (!first) {
      out += ' ';
    }
    first = false;
    FormatValue(out, value, spec);
  }
  out += ']';
}

template <class K, class V>
void FormatValue(std::string& out, const std::map<K, V>& values, const FormatSpec& spec) {
  out += "map[";
  bool first = true;
  for (const auto& [key, value] : values) {
    if (!first) {
      out += ' ';
    }
    first = false;
    FormatValue(out, key, spec);
    out += ':';
    FormatValue(out, value, spec);
  }
  out += ']';
}

template <class T>
void FormatValue(std::string& out, const std::optional<T>& value, const FormatSpec& spec) {
  if (!value) {
    out += "<nil>";
    return;
  }
  FormatValue(out, *value, spec);
}

}  // namespace plugin
