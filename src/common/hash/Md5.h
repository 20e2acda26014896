#pragma once

// MD5 message digest (RFC 1321). Used only for change-detection checksums of
// answers, never for security. Kept small and dependency free so that the
// static executable needs no crypto library.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace plugin::hash {

class Md5 {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  void Update(std::string_view data);
  // The digest of everything given so far; the object is spent afterwards.
  [[nodiscard]] Digest Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 4> state_{0x67452301U, 0xefcdab89U, 0x98badcfeU, 0x10325476U};
  std::array<std::uint8_t, 64> buffer_{};
  std::uint64_t length_ = 0;  // bytes seen
};

// The digest of `data` as 32 lower-case hexadecimal digits.
[[nodiscard]] std::string Md5Hex(std::string_view data);
// A digest as 32 lower-case hexadecimal digits.
[[nodiscard]] std::string DigestHex(const Md5::Digest& digest);

}  // namespace plugin::hash
