// SPDX-License-Identifier: MIT
#include "shell/win32/window_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace kestor::win32 {

// The product is computed in double, so nothing is truncated before rounding: 10.5 DIPs at 144 DPI
// is 15.75, giving 16. Halves round away from zero, also for negative positions.
int dips_to_pixels(double dips, UINT dpi) {
  return static_cast<int>(std::lround(dips * dpi / base_dpi));
}

// Left and top come out negative because the frame grows outwards from an empty rect at the
// origin: {-8, -31, 8, 8} becomes insets of 8, 31, 8 and 8.
FrameInsets frame_insets_from(const RECT& adjusted_empty_rect) {
  return {-adjusted_empty_rect.left, -adjusted_empty_rect.top, adjusted_empty_rect.right,
          adjusted_empty_rect.bottom};
}

RECT initial_window_rect(const Placement& placement, const RECT& work_area, UINT dpi,
                         const FrameInsets& frame) {
  // A negative client size counts as zero, so the window is never smaller than its frame.
  const int width = std::max(0, dips_to_pixels(placement.width, dpi)) + frame.left + frame.right;
  const int height = std::max(0, dips_to_pixels(placement.height, dpi)) + frame.top + frame.bottom;
  LONG left = work_area.left;
  LONG top = work_area.top;
  if (placement.center) {
    // Halved after the difference, so that an odd remainder rounds the same
    // way wherever the monitor sits.
    left = work_area.left + std::max(0L, (work_area.right - work_area.left - width) / 2);
    // With a work area 1040 high, a window of 639 starts 200 below its top; one of 1100 would
    // start at -30 and is held at 0.
    top = work_area.top + std::max(0L, (work_area.bottom - work_area.top - height) / 2);
  } else if (placement.x && placement.y) {
    // The position names the client corner, so the frame is taken off: x = 100 at 144 DPI with a
    // left inset of 8 gives 142.
    left = dips_to_pixels(*placement.x, dpi) - frame.left;
    top = dips_to_pixels(*placement.y, dpi) - frame.top;
  }
  return {left, top, left + width, top + height};
}

SizeLimits<LONG> track_limits(const SizeLimits<double>& client, UINT dpi,
                              const FrameInsets& frame) {
  // An absent limit stays absent instead of turning into a limit of the frame's width alone.
  const auto width = [&](const std::optional<double>& dips) -> std::optional<LONG> {
    if (!dips) return std::nullopt;
    return dips_to_pixels(*dips, dpi) + frame.left + frame.right;
  };
  const auto height = [&](const std::optional<double>& dips) -> std::optional<LONG> {
    if (!dips) return std::nullopt;
    return dips_to_pixels(*dips, dpi) + frame.top + frame.bottom;
  };
  return {width(client.min_width), height(client.min_height), width(client.max_width),
          height(client.max_height)};
}

void apply_track_limits(const SizeLimits<LONG>& limits, MINMAXINFO& info) {
  if (limits.min_width) info.ptMinTrackSize.x = *limits.min_width;
  if (limits.min_height) info.ptMinTrackSize.y = *limits.min_height;
  if (limits.max_width) info.ptMaxTrackSize.x = *limits.max_width;
  if (limits.max_height) info.ptMaxTrackSize.y = *limits.max_height;
}

}  // namespace kestor::win32
