// SPDX-License-Identifier: MIT
#pragma once

#include <utility>

#include "shell/families/resource_table.hpp"
#include "shell/system.hpp"

namespace kestor {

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
