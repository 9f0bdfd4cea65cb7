// SPDX-License-Identifier: MIT
#include <cstdint>

#include "manifest/manifest.hpp"

namespace kestor::manifest {
namespace {

// The 32x32 image of the executable's icon group, written out by
// tools/make_icons.py. It lives in read-only data and is handed out by
// reference, so start-up neither copies nor decodes anything.
constexpr std::uint8_t k_default_icon_rgba[] = {
#include "manifest/default_icon_data.inc"
};
constexpr std::uint32_t k_default_icon_side = 32;
static_assert(sizeof k_default_icon_rgba == k_default_icon_side * k_default_icon_side * 4,
              "the default icon must be 32x32 RGBA; run tools/make_icons.py");

}  // namespace

Icon default_window_icon() {
  return Icon{k_default_icon_rgba, k_default_icon_side, k_default_icon_side};
}

}  // namespace kestor::manifest
