// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "shell/engine/resource_table.hpp"
#include "shell/engine/system.hpp"

namespace kestor {

// The most pixels one image may hold: 4096 x 4096, 64 MiB of RGBA. Images
// here are menu icons and the like, shown a few dozen pixels wide; the limit
// is far above any such use, and keeps what one page's image costs (its
// pixels, and the decoder's buffer while it decodes) to a size any machine
// can spare, and its decoding well under a second.
inline constexpr std::uint64_t max_image_pixels = std::uint64_t{4096} * 4096;

// Why a `width` x `height` image is refused, checked before any pixel is
// decoded or read; nothing when it is within the limit.
inline std::optional<std::string> image_size_refusal(std::uint64_t width, std::uint64_t height) {
  // Compared by division: width * height could overflow 64 bits.
  if (width == 0 || height <= max_image_pixels / width) return std::nullopt;
  return "a " + std::to_string(width) + "x" + std::to_string(height) +
         " image is larger than the limit of " + std::to_string(max_image_pixels) +
         " pixels (4096x4096)";
}

// An image a page made: 8-bit RGBA pixels, rows top to bottom, never empty.
// Immutable once made, so menus may share it.
class Image final : public Resource {
 public:
  explicit Image(SystemServices::DecodedImage pixels) : m_pixels(std::move(pixels)) {}
  const SystemServices::DecodedImage& pixels() const { return m_pixels; }

 private:
  SystemServices::DecodedImage m_pixels;
};

}  // namespace kestor
