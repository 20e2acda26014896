#pragma once

// A cursor over a text that never copies: parsers consume the text piece by
// piece and get views into it. Reading past the end is impossible: every
// operation stops at the end and says so by what it returns.

#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

#include "common/text/Text.h"

namespace plugin::text {

// What a decimal number read by the Lexer may be: how many digits it takes
// and which values it may have.
template <std::integral T>
struct DecimalBounds {
  std::size_t minDigits = 1;
  // Digits past this many stay for the next read, so that fixed-width
  // fields can follow each other without a separator ("20240501").
  std::size_t maxDigits = std::numeric_limits<std::size_t>::max();
  T min = std::numeric_limits<T>::min();
  T max = std::numeric_limits<T>::max();
};

class Lexer {
 public:
  explicit Lexer(std::string_view input) : input_(input) {}

  [[nodiscard]] bool IsEof() const { return index_ >= input_.size(); }
  [[nodiscard]] std::size_t Position() const { return index_; }
  [[nodiscard]] std::string_view Remaining() const { return input_.substr(index_); }

  // The character `offset` places ahead, or '\0' past the end.
  [[nodiscard]] char Peek(std::size_t offset = 0) const {
    return index_ + offset < input_.size() ? input_[index_ + offset] : '\0';
  }
  [[nodiscard]] bool NextIs(char c) const { return !IsEof() && input_[index_] == c; }
  [[nodiscard]] bool NextIs(std::string_view text) const { return Remaining().starts_with(text); }

  // The next character, or nothing at the end.
  std::optional<char> Consume() {
    if (IsEof()) {
      return std::nullopt;
    }
    return input_[index_++];
  }
  // Consumes `c` or `text` when it comes next; says whether it did.
  bool ConsumeSpecific(char c) {
    if (!NextIs(c)) {
      return false;
    }
    ++index_;
    return true;
  }
  bool ConsumeSpecific(std::string_view text) {
    if (!NextIs(text)) {
      return false;
    }
    index_ += text.size();
    return true;
  }

  // Up to `count` characters (fewer at the end).
  std::string_view Consume(std::size_t count) {
    const std::string_view taken = Remaining().substr(0, count);
    index_ += taken.size();
    return taken;
  }

  // A number of ASCII digits (no sign, no blanks) within `bounds`. Too few
  // digits, a value that does not fit T (never wrapped) or one outside
  // [min, max] give nothing, and then nothing is consumed.
  template <std::integral T>
  std::optional<T> ConsumeDecimal(const DecimalBounds<T>& bounds = {}) {
    std::size_t count = 0;
    T value = 0;
    while (count < bounds.maxDigits && IsAsciiDigit(Peek(count))) {
      const auto digit = static_cast<T>(Peek(count) - '0');
      if (value > (std::numeric_limits<T>::max() - digit) / 10) {
        return std::nullopt;
      }
      value = static_cast<T>(value * 10 + digit);
      ++count;
    }
    if (count < bounds.minDigits || value < bounds.min || value > bounds.max) {
      return std::nullopt;
    }
    index_ += count;
    return value;
  }

  template <std::predicate<char> Predicate>
  std::string_view ConsumeWhile(Predicate predicate) {
    const std::size_t start = index_;
    while (!IsEof() && predicate(input_[index_])) {
      ++index_;
    }
    return input_.substr(start, index_ - start);
  }
  template <std::predicate<char> Predicate>
  std::string_view ConsumeUntil(Predicate predicate) {
    return ConsumeWhile([&predicate](char c) { return !predicate(c); });
  }
  // Everything before `stop` (not consumed), or the rest when it never comes.
  std::string_view ConsumeUntil(char stop) {
    return ConsumeUntil([stop](char c) { return c == stop; });
  }
  std::string_view ConsumeUntil(std::string_view stop) {
    const std::size_t at = input_.find(stop, index_);
    return Consume(at == std::string_view::npos ? input_.size() - index_ : at - index_);
  }
  // The rest of the line without its line end; the "\n" (and a "\r" before
  // it) is consumed too.
  std::string_view ConsumeLine() {
    std::string_view line = ConsumeUntil('\n');
    ConsumeSpecific('\n');
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    return line;
  }

  template <std::predicate<char> Predicate>
  void IgnoreWhile(Predicate predicate) {
    (void)ConsumeWhile(predicate);
  }
  void Ignore(std::size_t count = 1) { (void)Consume(count); }

 private:
  std::string_view input_;
  std::size_t index_ = 0;
};

}  // namespace plugin::text
