// SPDX-License-Identifier: MIT
#include "base/z85.hpp"

#include <array>

#include <gtest/gtest.h>

namespace kestor {
namespace {

// Pins z85_encode and z85_decode to fixed vectors, a round trip and inputs they must refuse, where
// a refusal is a result that tests false.
TEST(Z85, EncodesTheReferenceVectors) {
  // The reference test vectors of the Z85 definition.
  const std::array<std::uint8_t, 8> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  const std::array<std::uint8_t, 32> key = {0x8E, 0x0B, 0xDD, 0x69, 0x76, 0x28, 0xB9, 0x1D,
                                            0x8F, 0x24, 0x55, 0x87, 0xEE, 0x95, 0xC5, 0xB0,
                                            0x4D, 0x48, 0x96, 0x3F, 0x79, 0x25, 0x98, 0x77,
                                            0xB4, 0x9C, 0xD9, 0x06, 0x3A, 0xEA, 0xD3, 0xB7};
  EXPECT_EQ(z85_encode(key), "JTKVSB%%)wK0E.X)V>+}o?pNmC{O&4W4b!Ni{Lh6");
}

TEST(Z85, SixteenBytesMakeTwentyCharactersThatDecodeBack) {
  std::array<std::uint8_t, 16> bytes{};
  // The cast keeps the low eight bits: i = 0 gives 255, i = 1 gives 292 - 256 = 36.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 255);
  const auto text = z85_encode(bytes);
  ASSERT_TRUE(text);
  // Four bytes become five characters, so 16 / 4 * 5 = 20.
  EXPECT_EQ(text->size(), 20u);
  const auto back = z85_decode(*text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
}

TEST(Z85, RefusesBadLengthsAndCharacters) {
  // Three bytes are no whole group of four, and nothing is padded.
  const std::array<std::uint8_t, 3> three{};
  EXPECT_FALSE(z85_encode(three));
  EXPECT_FALSE(z85_decode("abcd"));
  EXPECT_FALSE(z85_decode("Hello Wor"));
  // Five characters pass the length check, so only the quote, which is outside the alphabet, can
  // cause this refusal.
  EXPECT_FALSE(z85_decode("abc\"d"));
  // The percent sign is digit 82, so the group is worth 82 * 52822061 = 4331409002, above the
  // 4294967295 that four bytes can hold.
  EXPECT_FALSE(z85_decode("%%%%%"));  // 5 x 84 overflows 32 bits
}

}  // namespace
}  // namespace kestor
