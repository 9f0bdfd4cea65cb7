// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <string>

#include "shell/engine/engine.hpp"

// What every window of the backend answers alike from its native window:
// its title, flags, geometry and the system's theme. UI thread.
namespace kestor::win32 {

ColorScheme system_theme();

PhysicalRect physical(const RECT& rect);
PhysicalSize size_of(const RECT& rect);

std::string window_title(HWND window);

// The flags the window's styles and state tell. Closable, decorated,
// resizable and full screen are as the styles say; a window that keeps
// them otherwise sets them itself.
WindowFlags window_flags(HWND window);

// The window's geometry with its web view at `webview` in the client area.
WindowGeometry window_geometry(HWND window, const RECT& webview);

}  // namespace kestor::win32
