/*
 * Renders printf-style formats into a string that grows by appending. AppendFormat scans the
 * format once, fills a FormatSpec for each directive and hands it to the next argument, whose
 * FormatArg calls the FormatValue overload for its type. The scalar overloads build the bare text
 * first and pass it to Pad, which alone applies the width. Trouble is reported in the output
 * itself: a missing or surplus argument, or a directive that ends early, leaves a %! marker and
 * nothing is thrown for it.
 */
#include "common/format/Formatter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/exception/Exception.h"

namespace plugin {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Width is a minimum counted in bytes, so a longer body is never cut, and the default of -1 means
// no padding. A minus flag is tested first and therefore wins over zero.
void Pad(std::string& out, std::string_view body, const FormatSpec& spec, bool numeric) {
  const auto length = static_cast<int>(body.size());
  if (spec.width <= length) {
    out += body;
    return;
  }
  const auto fill = static_cast<std::size_t>(spec.width - length);
  if (spec.minus) {
    out += body;
    out.append(fill, ' ');
    return;
  }
  // With width 6, "-42" has a fill of 3 and becomes "-00042". Text bodies arrive with numeric
  // false and get spaces even when the zero flag is set.
  if (spec.zero && numeric) {
    // Zeros go after a sign.
    std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
    return;
  }
  out.append(fill, ' ');
  out += body;
}

// Prints the verb, type and value so the mismatch can be read in the output: "abc" under %d gives
// %!d(string=abc). Width is ignored here.
void BadVerb(std::string& out, const FormatSpec& spec, std::string_view type, std::string_view value) {
  out += "%!";
  out += spec.verb;
  out += '(';
  out += type;
  out += '=';
  out += value;
  out += ')';
}

// Control bytes without a short escape become two hex digits, so byte 1 prints as \x01. Bytes from
// 0x80 up are copied unchanged, which keeps UTF-8 text readable.
void Quote(std::string& out, std::string_view value) {
  out += '"';
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string FormatShortest(double value, char verb, int precision) {
  std::array<char, 512> buffer{};
  std::to_chars_result result{};
  if (verb == 'f' || verb == 'F') {
    result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                           precision < 0 ? 6 : precision);
  } else if (verb == 'e') {
    result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific,
                           precision < 0 ? 6 : precision);
  } else if (precision >= 0) {
    // In general form the precision counts significant digits, not decimals, so 0 is raised to 1.
    result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general,
                           precision == 0 ? 1 : precision);
  } else {
    // %v and %g without precision: shortest digits, exponent form outside
    // [1e-4, 1e21).
    const double magnitude = std::fabs(value);
    // Zero is tested separately because it lies below 1e-4 and would otherwise print in exponent
    // form. 1e20 is still written out in full, while 1e21 prints as 1e+21.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e21);
    result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                           plain ? std::chars_format::fixed : std::chars_format::scientific);
  }
  return {buffer.data(), result.ptr};
}

}  // namespace

void FormatValue(std::string& out, std::string_view value, const FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
    case 's': {
      std::string_view body = value;
      // Precision cuts text by bytes before padding, so "abcdef" under %5.3s becomes "abc" with
      // two spaces in front. The sign test must come first, as -1 cast to size_t would be huge.
      if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < body.size()) {
        body = body.substr(0, static_cast<std::size_t>(spec.precision));
      }
      Pad(out, body, spec, false);
      return;
    }
    case 'q': {
      std::string quoted;
      Quote(quoted, value);
      Pad(out, quoted, spec, false);
      return;
    }
    case 'x': {
      std::string hex;
      hex.reserve(value.size() * 2);
      for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0xf];
      }
      Pad(out, hex, spec, false);
      return;
    }
    default: BadVerb(out, spec, "string", value);
  }
}

void FormatValue(std::string& out, const std::string& value, const FormatSpec& spec) {
  FormatValue(out, std::string_view(value), spec);
}

// A string_view can't be built from a null pointer, so null is printed as an empty string.
void FormatValue(std::string& out, const char* value, const FormatSpec& spec) {
  FormatValue(out, std::string_view(value == nullptr ? "" : value), spec);
}

void FormatValue(std::string& out, bool value, const FormatSpec& spec) {
  if (spec.verb != 'v' && spec.verb != 't') {
    BadVerb(out, spec, "bool", value ? "true" : "false");
    return;
  }
  Pad(out, value ? "true" : "false", spec, false);
}

// Only %c and %s print the character; other verbs treat it as a number, so 'A' under %v gives 65.
void FormatValue(std::string& out, char value, const FormatSpec& spec) {
  if (spec.verb == 'c' || spec.verb == 's') {
    Pad(out, std::string_view(&value, 1), spec, false);
    return;
  }
  FormatValue(out, static_cast<std::int64_t>(value), spec);
}

void FormatValue(std::string& out, std::int64_t value, const FormatSpec& spec) {
  // Subtracting in unsigned arithmetic avoids negating the most negative value, which would
  // overflow as signed. The digits are made with width -1 so that padding happens once, after the
  // minus is in place: -255 under %x gives "-ff".
  if (value < 0 && (spec.verb == 'd' || spec.verb == 'v' || spec.verb == 'x' || spec.verb == 'X')) {
    // Magnitude of the most negative value fits in uint64.
    const auto magnitude = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value);
    std::string body;
    FormatSpec inner = spec;
    inner.width = -1;
    FormatValue(body, magnitude, inner);
    Pad(out, "-" + body, spec, true);
    return;
  }
  FormatValue(out, static_cast<std::uint64_t>(value), spec);
}

void FormatValue(std::string& out, std::uint64_t value, const FormatSpec& spec) {
  std::array<char, 32> buffer{};
  int base = 10;
  switch (spec.verb) {
    case 'v':
    case 'd': break;
    case 'x':
    case 'X': base = 16; break;
    case 'o': base = 8; break;
    case 'b': base = 2; break;
    case 'c': {
      const auto c = static_cast<char>(value);
      Pad(out, std::string_view(&c, 1), spec, false);
      return;
    }
    default: {
      const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
      BadVerb(out, spec, "int", std::string_view(buffer.data(), r.ptr));
      return;
    }
  }
  const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, base);
  std::string body(buffer.data(), r.ptr);
  if (spec.verb == 'X') {
    for (char& c : body) {
      if (c >= 'a' && c <= 'f') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  // The prefix goes in before the sign, both at position 0, so 255 under %+#x grows from ff to
  // 0xff to +0xff.
  if (spec.sharp && base == 16) {
    body.insert(0, "0x");
  }
  if (spec.plus) {
    body.insert(0, "+");
  }
  Pad(out, body, spec, true);
}

void FormatValue(std::string& out, double value, const FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
    case 'g':
    case 'G':
    case 'f':
    case 'F':
    case 'e': break;
    default: BadVerb(out, spec, "float64", FormatShortest(value, 'v', -1)); return;
  }
  std::string body;
  // Neither NaN nor infinity reaches FormatShortest, and both are padded with spaces even under
  // the zero flag, because Pad is told they aren't numeric.
  if (std::isnan(value)) {
    body = "NaN";
  } else if (std::isinf(value)) {
    body = value > 0 ? "+Inf" : "-Inf";  // the sign is always shown
  } else {
    body = FormatShortest(value, spec.verb, spec.precision);
    if (spec.plus && value >= 0) {
      body.insert(0, "+");
    }
  }
  Pad(out, body, spec, std::isfinite(value));
}

void FormatValue(std::string& out, const Error& value, const FormatSpec& spec) {
  // An exception prints itself for %s and %v only, and nothing for the
  // other verbs.
  if (value.As<exception::Exception>() != nullptr && spec.verb != 's' && spec.verb != 'v') {
    return;
  }
  // The plus flag turns %v into the detailed form. %q quotes only the short text, and an empty
  // handle prints as <nil> under %s and %v.
  switch (spec.verb) {
    case 's': Pad(out, value.Format(ErrorVerb::String), spec, false); return;
    case 'v': Pad(out, value.Format(spec.plus ? ErrorVerb::Detailed : ErrorVerb::Value), spec, false); return;
    case 'q': FormatValue(out, value.Text(), spec); return;
    default: BadVerb(out, spec, "error", value.Text());
  }
}

// Arguments are used strictly in order, one per directive. "%s=%d" with only "a" gives
// "a=%!d(MISSING)", and "%s" with "a" and "b" gives "a%!(EXTRA b)".
void AppendFormat(std::string& out, std::string_view format, std::span<const FormatArg> args) {
  std::size_t next = 0;
  std::size_t i = 0;
  const std::size_t n = format.size();
  while (i < n) {
    const std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, percent - i);
    i = percent + 1;
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    FormatSpec spec;
    // Flags may come in any order and may repeat. A leading 0 is taken here, before the width is
    // read, so %05d means zero flag and width 5.
    for (; i < n; ++i) {
      const char flag = format[i];
      if (flag == '+') {
        spec.plus = true;
      } else if (flag == '-') {
        spec.minus = true;
      } else if (flag == '0') {
        spec.zero = true;
      } else if (flag == '#') {
        spec.sharp = true;
      } else if (flag == ' ') {
        spec.space = true;
      } else {
        break;
      }
    }
    // Leaves the target alone when there are no digits, so an absent width stays -1. The 100000
    // limit stops reading at 999999 at the latest, well before int could overflow.
    auto readNumber = [&](int& target) {
      int value = 0;
      bool any = false;
      while (i < n && format[i] >= '0' && format[i] <= '9' && value < 100000) {
        value = value * 10 + (format[i] - '0');
        ++i;
        any = true;
      }
      if (any) {
        target = value;
      }
      return any;
    };
    readNumber(spec.width);
    if (i < n && format[i] == '.') {
      ++i;
      // A dot without digits means precision 0, unlike no dot at all, which keeps -1: 2.5 under
      // %.f prints no decimals.
      if (!readNumber(spec.precision)) {
        spec.precision = 0;
      }
    }
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    // Checked before the argument list is touched, so %% never uses up an argument.
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    args[next++].Format(out, spec);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) {
        out += ", ";
      }
      // Surplus values have no directive of their own, so each is printed with a default spec, as
      // under plain %v.
      FormatSpec spec;
      args[k].Format(out, spec);
    }
    out += ')';
  }
}

}  // namespace plugin
