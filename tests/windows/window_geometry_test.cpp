// SPDX-License-Identifier: MIT
// Where a new window goes and how far it may shrink, at several DPIs.
#include "shell/win32/window_geometry.hpp"

#include <gtest/gtest.h>

namespace kestor::win32 {
namespace {

struct Rect {
  LONG left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};
Rect of(const RECT& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}
void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "{" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << "}";
}

// What a caption and sizing borders add; their size grows with the DPI, as
// AdjustWindowRectExForDpi reports it, but any values do here.
FrameInsets frame_at(UINT dpi) {
  const int border = dips_to_pixels(8, dpi);
  return {border, dips_to_pixels(31, dpi), border, border};
}

TEST(WindowGeometry, CentresTheClientSizeInDipsOnTheWorkArea) {
  struct Case {
    UINT dpi;
    RECT work_area;
    Rect expected;  // the window rect, frame included
  };
  // 1280x800 DIPs of client area. 96 DPI: 1280x800 pixels, frame 8/31.
  // 120: 1600x1000, frame 10/39. 144: 1920x1200, frame 12/47 (46.5
  // rounds up). 192: 2560x1600, frame 16/62.
  const Case cases[] = {
      {96, {0, 0, 1920, 1040}, {312, 100, 312 + 1296, 100 + 839}},
      {120, {0, 0, 2400, 1300}, {390, 125, 390 + 1620, 125 + 1049}},
      {144, {0, 0, 2880, 1560}, {468, 150, 468 + 1944, 150 + 1259}},
      {192, {0, 0, 3840, 2080}, {624, 201, 624 + 2592, 201 + 1678}},
      // A monitor left of and above the primary one, with a taskbar on its
      // left: centred on its own work area.
      {144,
       {-2800, -1560, -40, 0},
       {-2800 + 408, -1560 + 150, -2800 + 408 + 1944, -1560 + 150 + 1259}},
      // A work area smaller than the window: its top left corner, with the
      // title bar, stays on the work area.
      {192, {100, 50, 1380, 770}, {100, 50, 100 + 2592, 50 + 1678}},
  };
  for (const auto& c : cases) {
    const Placement placement{.width = 1280, .height = 800, .center = true};
    EXPECT_EQ(of(initial_window_rect(placement, c.work_area, c.dpi, frame_at(c.dpi))), c.expected)
        << "at " << c.dpi << " DPI";
  }
}

TEST(WindowGeometry, PlacesTheClientAreaAtTheGivenPositionOrTheWorkAreaCorner) {
  const RECT work_area{-1280, 40, 0, 1024};
  const FrameInsets frame = frame_at(120);
  // The client area's corner at (100, 200) DIPs: (125, 250) pixels.
  const Placement at{.width = 400, .height = 300, .x = 100, .y = 200};
  EXPECT_EQ(of(initial_window_rect(at, work_area, 120, frame)),
            (Rect{125 - 10, 250 - 39, 125 + 500 + 10, 250 + 375 + 10}));
  // Neither centred nor placed: the work area's corner; x alone is not a
  // position.
  const Placement nowhere{.width = 400, .height = 300, .x = 100};
  EXPECT_EQ(of(initial_window_rect(nowhere, work_area, 120, frame)),
            (Rect{-1280, 40, -1280 + 520, 40 + 424}));
}

TEST(WindowGeometry, TrackLimitsAreTheClientLimitsAtTheCurrentDpiWithTheFrame) {
  const SizeLimits<double> client{.min_width = 900, .min_height = 600};
  struct Case {
    UINT dpi;
    LONG min_width, min_height;
  };
  const Case cases[] = {
      {96, 900 + 16, 600 + 39},
      {120, 1125 + 20, 750 + 49},
      {144, 1350 + 24, 900 + 59},
      {192, 1800 + 32, 1200 + 78},
  };
  for (const auto& c : cases) {
    const auto limits = track_limits(client, c.dpi, frame_at(c.dpi));
    EXPECT_EQ(limits, (SizeLimits<LONG>{.min_width = c.min_width, .min_height = c.min_height}))
        << "at " << c.dpi << " DPI";
  }

  // Applied to the system's values, a limit replaces only its own
  // dimension, and no limit keeps them all.
  MINMAXINFO info{};
  info.ptMinTrackSize = {136, 39};
  info.ptMaxTrackSize = {3000, 2000};
  apply_track_limits(track_limits({.min_height = 600, .max_width = 1000}, 96, frame_at(96)), info);
  EXPECT_EQ(info.ptMinTrackSize.x, 136);
  EXPECT_EQ(info.ptMinTrackSize.y, 639);
  EXPECT_EQ(info.ptMaxTrackSize.x, 1016);
  EXPECT_EQ(info.ptMaxTrackSize.y, 2000);
  apply_track_limits(track_limits({}, 96, frame_at(96)), info);
  EXPECT_EQ(info.ptMinTrackSize.x, 136);
  EXPECT_EQ(info.ptMaxTrackSize.y, 2000);
}

}  // namespace
}  // namespace kestor::win32
