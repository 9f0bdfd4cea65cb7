// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include "manifest/manifest.hpp"

namespace kestor::win32 {

// The program's icon group in its resources.
inline constexpr WORD program_icon_id = 32512;

// A window's big and small icons at its DPI: the program's icon from the
// resources, scaled down from the best image of the group, or one built
// from a record's own RGBA image. Owns what it loads. UI thread.
class WindowIcons {
 public:
  // `icon` is the window's icon; the default window icon (or none) is the
  // program's resource icon.
  explicit WindowIcons(const manifest::Icon& icon);
  ~WindowIcons();
  WindowIcons(const WindowIcons&) = delete;
  WindowIcons& operator=(const WindowIcons&) = delete;

  // Sets the icons of `window` for `dpi`, again after each DPI change.
  void apply(HWND window, UINT dpi);

 private:
  HICON m_own = nullptr;  // from the record's image
  HICON m_big = nullptr;
  HICON m_small = nullptr;
};

// An icon from a top-down RGBA image with straight alpha; null on failure.
HICON icon_from_rgba(const manifest::Icon& icon);

}  // namespace kestor::win32
