// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "shell/engine/system.hpp"

namespace kestor::gtk {

// Image decoding through GdkPixbuf's loaders (PNG, ICO, JPEG, ...), to
// 8-bit RGBA with no row padding.
Result<SystemServices::DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes);
Result<SystemServices::DecodedImage> decode_image_file(const std::filesystem::path& path);

}  // namespace kestor::gtk
