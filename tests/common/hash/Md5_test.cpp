/*
 * Checks the MD5 code in both of its forms, the one-call Md5Hex and the incremental Md5 object
 * with Update and Finish. Known digests pin down Md5Hex first, and its result then serves as the
 * reference for the incremental form.
 */
#include "common/hash/Md5.h"

#include <gtest/gtest.h>

namespace plugin::hash {
namespace {

TEST(Md5, ReferenceSuite) {
  struct Case {
    std::string in;
    std::string digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5Hex(c.in), c.digest) << '"' << c.in << '"';
  }
}

// Padding and block carry-over are where digests go wrong: lengths around
// the 56- and 64-byte marks, fed whole and in two pieces at every split.
TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
  std::string data;
  // 130 bytes make two full 64-byte blocks and two bytes more.
  for (int i = 0; i < 130; ++i) {
    data += static_cast<char>('a' + i % 26);
  }
  // 55 bytes are the most that fit one block with padding, since 55 + 1 marker byte + 8 length
  // bytes = 64. From 56 on, the padding spills into a second block.
  EXPECT_EQ(Md5Hex(data.substr(0, 55)), "0d7ae056b2f015cd7dc67494efd658f1");
  EXPECT_EQ(Md5Hex(data.substr(0, 56)), "31fcfb5165169eb55898e7e4cf34d19a");
  EXPECT_EQ(Md5Hex(data.substr(0, 64)), "a2eaf6295c32adc403865fd96a2f182b");
  const std::string whole = Md5Hex(data);
  EXPECT_EQ(whole, "a69d9a9991712224e6a899482474c56c");
  // The first and last split make one of the two pieces empty.
  for (std::size_t split = 0; split <= data.size(); ++split) {
    Md5 md5;
    md5.Update(std::string_view(data).substr(0, split));
    md5.Update(std::string_view(data).substr(split));
    const Md5::Digest digest = md5.Finish();
    std::string hex;
    for (const auto byte : digest) {
      static constexpr char kHex[] = "0123456789abcdef";
      // The high half comes first, so byte 0xa6 gives "a6".
      hex += kHex[byte >> 4U];
      hex += kHex[byte & 0xfU];
    }
    EXPECT_EQ(hex, whole) << "split at " << split;
  }
}

}  // namespace
}  // namespace plugin::hash
