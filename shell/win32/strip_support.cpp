// SPDX-License-Identifier: MIT
#include "shell/win32/strip_support.hpp"

namespace kestor::win32 {

// Gives native strips their window class, a message font scaled to a dpi and the pixel width of a
// text. A class name already registered returns early, so the first call's procedure and
// background stay.
void register_strip_class(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  if (GetClassInfoExW(instance, name, &type)) return;
  type.lpfnWndProc = procedure;
  type.hInstance = instance;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = background;
  type.lpszClassName = name;
  RegisterClassExW(&type);
}

HFONT message_font(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi))
    return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

int text_width(HWND control, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  // The caller's font is only borrowed: the previous one goes back before the release, since a
  // font still selected into a device context cannot be deleted.
  HGDIOBJ previous = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return size.cx;
}

}  // namespace kestor::win32
