// SPDX-License-Identifier: MIT
#include "shell/win32/window_queries.hpp"

#include <algorithm>

#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/window_geometry.hpp"

namespace kestor::win32 {

// A value that is missing or not a DWORD counts as light; only a stored 0 means dark.
ColorScheme system_theme() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
    return ColorScheme::light;
  return light == 0 ? ColorScheme::dark : ColorScheme::light;
}

PhysicalRect physical(const RECT& rect) {
  // An inverted rect gets size 0: with left 30 and right 10, the difference of -20 would otherwise
  // become 4294967276 as an unsigned width.
  return {{rect.left, rect.top},
          {static_cast<std::uint32_t>(std::max(0L, rect.right - rect.left)),
           static_cast<std::uint32_t>(std::max(0L, rect.bottom - rect.top))}};
}

PhysicalSize size_of(const RECT& rect) {
  return physical(rect).size;
}

std::string window_title(HWND window) {
  if (window == nullptr) return {};
  // One more than the length, for the terminating null that GetWindowTextW writes.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  // Cut to the count actually copied, which leaves out the terminator and may be less than the
  // length reported; on failure it is 0 and the title is empty.
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return windows::narrow(text);
}

WindowFlags window_flags(HWND window) {
  WindowFlags flags;
  if (window == nullptr) return flags;
  const auto style = GetWindowLongPtrW(window, GWL_STYLE);
  const auto ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  flags.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
  flags.closable = (style & WS_SYSMENU) != 0;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a test for non-zero
  // would take a window with only a border as decorated.
  flags.decorated = (style & WS_CAPTION) == WS_CAPTION;
  flags.enabled = IsWindowEnabled(window) != FALSE;
  flags.focused = GetForegroundWindow() == window;
  flags.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  flags.maximized = IsZoomed(window) != FALSE;
  flags.minimizable = (style & WS_MINIMIZEBOX) != 0;
  flags.minimized = IsIconic(window) != FALSE;
  flags.resizable = (style & WS_THICKFRAME) != 0;
  flags.visible = IsWindowVisible(window) != FALSE;
  return flags;
}

// The inner and outer rects are in screen coordinates, while the web view's stays relative to the
// client area. A null window gives the default geometry.
WindowGeometry window_geometry(HWND window, const RECT& webview) {
  WindowGeometry geometry;
  if (window == nullptr) return geometry;
  RECT client{};
  GetClientRect(window, &client);
  // GetClientRect always reports its top left as 0, 0, so the client area's place on the screen is
  // found separately.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  geometry.inner = {{origin.x, origin.y}, size_of(client)};
  RECT outer{};
  GetWindowRect(window, &outer);
  geometry.outer = physical(outer);
  geometry.webview = physical(webview);
  // Converted before dividing, so 144 DPI gives 1.5 and not 1.
  geometry.scale_factor = static_cast<double>(GetDpiForWindow(window)) / base_dpi;
  return geometry;
}

}  // namespace kestor::win32
