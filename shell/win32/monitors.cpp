// SPDX-License-Identifier: MIT
#include "shell/win32/monitors.hpp"

#include <shellscalingapi.h>

#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/window_geometry.hpp"

namespace kestor::win32 {
namespace {

// Reads the system's monitors into MonitorInfo values. all_monitors() collects the handles and
// passes each to monitor_info(), which converts the rectangles with physical() and takes the scale
// from monitor_dpi(). Sizes are clamped at zero because they are unsigned: a reversed rectangle
// would otherwise become huge.
PhysicalRect physical(const RECT& rect) {
  return {{rect.left, rect.top},
          {static_cast<std::uint32_t>(std::max(0L, rect.right - rect.left)),
           static_cast<std::uint32_t>(std::max(0L, rect.bottom - rect.top))}};
}

}  // namespace

UINT monitor_dpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  // A DPI of 0 counts as a failure too, so the scale factor is never zero.
  if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0)
    return base_dpi;
  return x;
}

std::optional<MonitorInfo> monitor_info(HMONITOR monitor) {
  MONITORINFOEXW system{};
  // The size tells the system that this is the extended structure, with room for the device name.
  system.cbSize = sizeof(system);
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &system)) return std::nullopt;
  MonitorInfo info;
  // The device name ("\\.\DISPLAY1") is what names a monitor here.
  if (system.szDevice[0] != L'\0') info.name = windows::narrow(system.szDevice);
  info.bounds = physical(system.rcMonitor);
  info.work_area = physical(system.rcWork);
  // For example, 144 DPI gives 144 / 96 = 1.5.
  info.scale_factor = static_cast<double>(monitor_dpi(monitor)) / base_dpi;
  return info;
}

std::vector<MonitorInfo> all_monitors() {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  std::vector<MonitorInfo> monitors;
  // A monitor that went away since the enumeration yields no information and is left out.
  for (HMONITOR monitor : handles)
    if (auto info = monitor_info(monitor)) monitors.push_back(std::move(*info));
  return monitors;
}

}  // namespace kestor::win32
