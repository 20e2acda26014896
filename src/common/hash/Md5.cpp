/*
 * Computes MD5 digests from input that may arrive in pieces of various sizes. Update collects
 * bytes in buffer_ until 64 are there and passes each full block to Block, which folds it into
 * state_; length_ counts the bytes and also tells how full buffer_ is. Finish pads through Update
 * itself, so padding takes the same path as data, and then reads the digest out of state_. After
 * that, state_ and length_ include the padding, so a new digest needs a new object.
 */
#include "common/hash/Md5.h"

#include <algorithm>
#include <cstring>

namespace plugin::hash {

namespace {

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr std::array<std::uint32_t, 64> kShift = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::array<std::uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The message word each step adds.
constexpr std::array<std::uint8_t, 64> kWord = {
    0, 1, 2,  3,  4, 5, 6, 7,  8,  9, 10, 11, 12, 13, 14, 15, 1, 6, 11, 0, 5,  10, 15, 4, 9, 14, 3, 8,  13, 2,  7, 12,
    5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3,  6,  9,  12, 15, 2,  0, 7, 14, 5, 12, 3,  10, 1, 8, 15, 6, 13, 4,  11, 2, 9};

// n must be 1 to 31, since a shift by 32 bits is undefined; the amounts in kShift run from 4 to
// 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, std::uint32_t n) {
  return (x << n) | (x >> (32U - n));
}

}  // namespace

// Reads exactly 64 bytes from block. state_ carries the result from one block to the next, so
// blocks must come in input order.
void Md5::Block(const std::uint8_t* block) {
  std::array<std::uint32_t, 16> m{};
  for (std::size_t i = 0; i < 16; ++i) {
    // Words are little-endian whatever the processor, so they are assembled byte by byte.
    m[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8U) |
           (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16U) |
           (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24U);
  }
  std::uint32_t a = state_[0];
  std::uint32_t b = state_[1];
  std::uint32_t c = state_[2];
  std::uint32_t d = state_[3];
  // One loop per round keeps each round's function and word order fixed,
  // which lets the compiler unroll them.
  auto step = [&](std::uint32_t f, std::size_t i) {
    // Unsigned addition wraps modulo 2^32, which the algorithm relies on. The new value needs the
    // old b, so it is computed before the four variables shift along.
    const std::uint32_t next = b + RotateLeft(a + f + kSine[i] + m[kWord[i]], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  };
  for (std::size_t i = 0; i < 16; ++i) {
    // A bitwise choice: where a bit of b is 1 the bit of c is taken, elsewhere that of d.
    step((b & c) | (~b & d), i);
  }
  for (std::size_t i = 16; i < 32; ++i) {
    step((d & b) | (~d & c), i);
  }
  for (std::size_t i = 32; i < 48; ++i) {
    step(b ^ c ^ d, i);
  }
  for (std::size_t i = 48; i < 64; ++i) {
    step(c ^ (b | ~d), i);
  }
  // The block's result is added to the state it started from, not stored over it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Update(std::string_view data) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t size = data.size();
  // The fill level must be taken before length_ grows: after 130 bytes it is 2.
  std::size_t used = static_cast<std::size_t>(length_ % 64);
  length_ += size;
  if (used > 0) {
    const std::size_t take = std::min(size, 64 - used);
    std::memcpy(buffer_.data() + used, bytes, take);
    used += take;
    bytes += take;
    size -= take;
    if (used < 64) {
      return;
    }
    Block(buffer_.data());
  }
  // Full blocks are hashed straight from the input without a copy; the rest, under 64 bytes, waits
  // in buffer_.
  for (; size >= 64; bytes += 64, size -= 64) {
    Block(bytes);
  }
  if (size > 0) {
    std::memcpy(buffer_.data(), bytes, size);
  }
}

Md5::Digest Md5::Finish() {
  // Taken before padding, because Update adds the padding bytes to length_ too.
  const std::uint64_t bits = length_ * 8;
  // A single 1 bit, zeros up to 56 bytes into a block, then the length in bits.
  static constexpr std::array<char, 64> kPadding = {static_cast<char>(0x80)};
  const std::size_t used = static_cast<std::size_t>(length_ % 64);
  // With 3 bytes in the block, 53 are added; with 56 there is no room left for the length, so 64
  // are added and it goes into the next block.
  const std::size_t pad = used < 56 ? 56 - used : 120 - used;
  Update(std::string_view(kPadding.data(), pad));
  std::array<char, 8> size{};
  for (std::size_t i = 0; i < 8; ++i) {
    size[i] = static_cast<char>((bits >> (8 * i)) & 0xffU);
  }
  // These 8 bytes fill the block to 64, so Update hashes it and state_ is final.
  Update(std::string_view(size.data(), size.size()));
  Digest digest{};
  for (std::size_t i = 0; i < 16; ++i) {
    // Each state word goes out lowest byte first, the same order in which Block reads words.
    digest[i] = static_cast<std::uint8_t>((state_[i / 4] >> (8 * (i % 4))) & 0xffU);
  }
  return digest;
}

std::string Md5Hex(std::string_view data) {
  Md5 md5;
  md5.Update(data);
  return DigestHex(md5.Finish());
}

std::string DigestHex(const Md5::Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kHex[digest[i] >> 4U];
    text[2 * i + 1] = kHex[digest[i] & 0xfU];
  }
  return text;
}

}  // namespace plugin::hash
