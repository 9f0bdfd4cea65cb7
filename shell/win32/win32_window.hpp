// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include "shell/engine/engine.hpp"

namespace kestor::win32 {

// A Kestor window on Win32: a top-level window whose client area holds the
// web view (and the notices above it). What the backend's other pieces
// (menus, dialogs) need of it beyond the portable Window.
class Win32WebWindow : public Window {
 public:
  // The top-level window; valid until destroy() has run.
  virtual HWND hwnd() const = 0;
};

}  // namespace kestor::win32
