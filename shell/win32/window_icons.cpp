// SPDX-License-Identifier: MIT
#include "shell/win32/window_icons.hpp"

#include <commctrl.h>

#include <cstring>

namespace kestor::win32 {
namespace {

// LoadIconWithScaleDown is in Common Controls 6 only; without it the icon
// is loaded at the size asked.
using LoadIconWithScaleDownFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);

// Returns an icon the caller must destroy, or null when neither way of loading works.
HICON load_program_icon(int side) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // Looked up once, on the first call, and kept for the process. GetModuleHandleW does not load
  // the library, so comctl32.dll must already be loaded by then for scaling down to be used.
  static const auto scale_down =
      reinterpret_cast<LoadIconWithScaleDownFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown")));
  HICON icon = nullptr;
  if (scale_down != nullptr &&
      SUCCEEDED(scale_down(instance, MAKEINTRESOURCEW(program_icon_id), side, side, &icon)))
    return icon;
  // LR_SHARED is not passed, so the handle is the caller's own and DestroyIcon may be called on
  // it.
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(program_icon_id), IMAGE_ICON,
                                       side, side, LR_DEFAULTCOLOR));
}

// Compares the address and size of the image, not its pixels: a copy of the default image counts
// as the window's own.
bool is_default_icon(const manifest::Icon& icon) {
  const auto fallback = manifest::default_window_icon();
  return icon.rgba.empty() ||
         (icon.rgba.data() == fallback.rgba.data() && icon.rgba.size() == fallback.rgba.size());
}

}  // namespace

HICON icon_from_rgba(const manifest::Icon& icon) {
  const auto pixels = std::size_t{icon.width} * icon.height;
  // Four bytes for each pixel: a 32 by 32 image must hold exactly 4096 bytes, or the loop below
  // would read past its end.
  if (pixels == 0 || icon.rgba.size() != pixels * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(icon.width);
  header.bV5Height = -static_cast<LONG>(icon.height);  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // These masks put blue in the lowest byte in memory, then green, red and alpha.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto* in = icon.rgba.data() + i * 4;
    // Swaps red and blue: the input bytes 10, 20, 30, 255 are stored as 30, 20, 10, 255.
    out[i * 4 + 0] = in[2];
    out[i * 4 + 1] = in[1];
    out[i * 4 + 2] = in[0];
    out[i * 4 + 3] = in[3];
  }
  // With an alpha channel the mask is not used, but it must exist.
  HBITMAP mask =
      CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON result = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  return result;
}

WindowIcons::WindowIcons(const manifest::Icon& icon) {
  // If the image cannot be converted, m_own stays null and apply() uses the program's icon.
  if (!is_default_icon(icon)) m_own = icon_from_rgba(icon);
}

WindowIcons::~WindowIcons() {
  // WM_SETICON does not pass ownership to the window, so the handles are destroyed here.
  for (HICON icon : {m_own, m_big, m_small})
    if (icon != nullptr) DestroyIcon(icon);
}

void WindowIcons::apply(HWND window, UINT dpi) {
  HICON big_icon = m_own;
  HICON small_icon = m_own;
  if (m_own == nullptr) {
    big_icon = load_program_icon(GetSystemMetricsForDpi(SM_CXICON, dpi));
    small_icon = load_program_icon(GetSystemMetricsForDpi(SM_CXSMICON, dpi));
  }
  // The new icons are set before the old ones are destroyed, so the window never refers to a
  // destroyed handle.
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  // The record's icon serves every DPI. Returning here leaves m_big and m_small null, which keeps
  // the destructor from destroying m_own more than once.
  if (m_own != nullptr) return;
  // The window no longer shows the icons of the previous DPI.
  for (HICON old : {m_big, m_small})
    if (old != nullptr) DestroyIcon(old);
  m_big = big_icon;
  m_small = small_icon;
}

}  // namespace kestor::win32
