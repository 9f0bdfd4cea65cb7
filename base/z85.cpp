// SPDX-License-Identifier: MIT
#include "base/z85.hpp"

#include <array>

namespace kestor {
namespace {

// Turns bytes into Z85 text and back, 4 bytes to 5 characters, most significant first in both
// directions. The decoder's lookup table is built from the same alphabet at compile time, so the
// two directions cannot disagree. Neither function returns a partial result, and empty input gives
// an empty one.
constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<std::int8_t, 256> make_decoder() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto decoder = make_decoder();

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Division yields the least significant digit first, so the group is filled from its end.
    for (int j = 4; j >= 0; --j) {
      group[j] = alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      const auto digit = decoder[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // Five digits reach 85^5 - 1 = 4437053124, beyond the 32-bit maximum 4294967295, hence the
    // 64-bit accumulator and this check.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
  return out;
}

}  // namespace kestor
