// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace kestor {

// Geometry in physical pixels; a scale factor converts to device-independent
// pixels.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

}  // namespace kestor
