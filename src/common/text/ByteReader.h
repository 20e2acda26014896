#pragma once

// Bounds-checked reads of integers over a block of bytes, in either byte
// order: little-endian (firmware tables, disk sectors) or big-endian
// (network order: DHCP messages, IPv6 addresses, compiled zone files). A
// read that would reach past the end gives nothing instead of touching
// memory it does not own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace plugin::text {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit ByteReader(std::string_view bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}

  [[nodiscard]] std::size_t Size() const { return bytes_.size(); }
  [[nodiscard]] bool Has(std::size_t offset, std::size_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }

  [[nodiscard]] std::optional<std::uint8_t> U8(std::size_t offset) const { return Read<std::uint8_t>(offset); }
  // Little-endian.
  [[nodiscard]] std::optional<std::uint16_t> U16(std::size_t offset) const { return Read<std::uint16_t>(offset); }
  [[nodiscard]] std::optional<std::uint32_t> U32(std::size_t offset) const { return Read<std::uint32_t>(offset); }
  [[nodiscard]] std::optional<std::uint64_t> U64(std::size_t offset) const { return Read<std::uint64_t>(offset); }
  // Big-endian.
  [[nodiscard]] std::optional<std::uint16_t> U16BE(std::size_t offset) const {
    return Read<std::uint16_t, Order::Big>(offset);
  }
  [[nodiscard]] std::optional<std::uint32_t> U32BE(std::size_t offset) const {
    return Read<std::uint32_t, Order::Big>(offset);
  }
  [[nodiscard]] std::optional<std::uint64_t> U64BE(std::size_t offset) const {
    return Read<std::uint64_t, Order::Big>(offset);
  }

  // `count` bytes from `offset`, or nothing when they are not all there.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> Bytes(std::size_t offset, std::size_t count) const {
    if (!Has(offset, count)) {
      return std::nullopt;
    }
    return bytes_.subspan(offset, count);
  }
  // A reader over `count` bytes from `offset`, or nothing.
  [[nodiscard]] std::optional<ByteReader> Sub(std::size_t offset, std::size_t count) const {
    auto bytes = Bytes(offset, count);
    if (!bytes) {
      return std::nullopt;
    }
    return ByteReader(*bytes);
  }
  // The text from `offset` up to the next NUL byte, or nothing when no NUL
  // comes before the end.
  [[nodiscard]] std::optional<std::string_view> CString(std::size_t offset) const {
    for (std::size_t i = offset; i < bytes_.size(); ++i) {
      if (bytes_[i] == 0) {
        return std::string_view(reinterpret_cast<const char*>(bytes_.data() + offset), i - offset);
      }
    }
    return std::nullopt;
  }

 private:
  enum class Order { Little, Big };

  template <class T, Order order = Order::Little>
  [[nodiscard]] std::optional<T> Read(std::size_t offset) const {
    if (!Has(offset, sizeof(T))) {
      return std::nullopt;
    }
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      const std::size_t shift = 8 * (order == Order::Little ? i : sizeof(T) - 1 - i);
      value |= static_cast<T>(static_cast<T>(bytes_[offset + i]) << shift);
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
};

}  // namespace plugin::text
