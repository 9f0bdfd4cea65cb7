// SPDX-License-Identifier: MIT
// What the native strips above the web view (notices, the find bar, the
// download rows) share: their window class, their font and text measuring.
#pragma once

#include <windows.h>

#include <string>

namespace kestor::win32 {

// Registers the child window class `name` with `procedure` once per process;
// `background` paints it (none: the window paints itself).
void register_strip_class(const wchar_t* name, WNDPROC procedure, HBRUSH background = nullptr);

// The system's message font at `dpi`, for the caller to delete; null when
// the system gives none.
HFONT message_font(UINT dpi);

// The width of `text` in `font`, in pixels, as `control` draws it.
int text_width(HWND control, HFONT font, const std::wstring& text);

}  // namespace kestor::win32
