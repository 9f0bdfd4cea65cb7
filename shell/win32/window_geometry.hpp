// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <optional>

// The arithmetic of window placement, in physical pixels at a given DPI.
// Pure: the callers ask the system for the work area, the DPI and the
// frame, and apply the results.
namespace kestor::win32 {

// The pixels of the system's reference DPI, one device-independent pixel.
inline constexpr UINT base_dpi = 96;

// `dips` device-independent pixels at `dpi`, rounded to the nearest pixel.
int dips_to_pixels(double dips, UINT dpi);

// What the window's frame (borders, title bar, menu bar) adds around the
// client area at some DPI: the rect AdjustWindowRectExForDpi makes of an
// empty client rect, turned into widths.
struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
FrameInsets frame_insets_from(const RECT& adjusted_empty_rect);

// Where a new window goes.
struct Placement {
  double width = 0;  // of the client area, in DIPs
  double height = 0;
  bool center = false;
  // The client area's top left corner in DIPs, when not centred; both or
  // neither. Without either the window opens at the work area's top left.
  std::optional<double> x{};
  std::optional<double> y{};
};

// The window rect (frame included) of a new window on a monitor with
// `work_area` at `dpi`. A centred window is centred on the work area; one
// larger than the work area keeps its top left corner (and so its title bar)
// on the work area.
RECT initial_window_rect(const Placement& placement, const RECT& work_area, UINT dpi,
                         const FrameInsets& frame);

// Limits of a size, each one optional: the client area's in DIPs, or the
// whole window's in physical pixels.
template <class T>
struct SizeLimits {
  std::optional<T> min_width{}, min_height{}, max_width{}, max_height{};
  bool operator==(const SizeLimits&) const = default;
};

// The window's track sizes (frame included) for WM_GETMINMAXINFO, from the
// client area limits in DIPs at the window's current DPI.
SizeLimits<LONG> track_limits(const SizeLimits<double>& client, UINT dpi, const FrameInsets& frame);

// Applies `limits` to the system's MINMAXINFO: a dimension with no limit of
// its own keeps the system's value.
void apply_track_limits(const SizeLimits<LONG>& limits, MINMAXINFO& info);

}  // namespace kestor::win32
