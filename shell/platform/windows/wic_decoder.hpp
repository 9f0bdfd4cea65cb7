// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "shell/engine/system.hpp"

namespace kestor::windows {

// Image decoding through the Windows Imaging Component: any format it reads
// (PNG, ICO, BMP, GIF, JPEG, ...), the first frame, as non-premultiplied
// 8-bit RGBA with rows top to bottom and no padding. The size the image
// declares is checked against the pixel limit before any pixel buffer is
// made. Safe on any thread; initialises the component library there.
Result<SystemServices::DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes);
Result<SystemServices::DecodedImage> decode_image_file(const std::filesystem::path& path);

}  // namespace kestor::windows
