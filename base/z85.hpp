// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestor {

// Z85 (ZeroMQ base-85). The input length must be a multiple of 4; the output
// is 5 characters per 4 bytes. Returns nothing for any other length.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// The inverse; nothing for a length that is not a multiple of 5, a character
// outside the alphabet or a group that overflows 32 bits.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace kestor
