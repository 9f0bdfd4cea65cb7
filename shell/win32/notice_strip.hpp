// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

#include "shell/engine/notice.hpp"

namespace kestor::win32 {

// A window's native notices: one child window per notice across the top of
// the client area, in the order first shown, each with its text and one
// button per action. The owner lays the strip out and puts the web view
// below it. UI thread.
class NoticeStrip {
 public:
  explicit NoticeStrip(HWND parent);
  ~NoticeStrip();
  NoticeStrip(const NoticeStrip&) = delete;
  NoticeStrip& operator=(const NoticeStrip&) = delete;

  // Showing an id that is shown replaces that notice in place; hiding one
  // that is not shown does nothing. The owner lays out again after either.
  void show(Notice notice);
  void hide(std::string_view id);

  // Places the notices from the top of the client area, `width` wide at
  // `dpi`; returns the height they take.
  int layout(int width, UINT dpi);

  std::size_t size() const { return m_shown.size(); }

 private:
  struct Shown;
  static LRESULT CALLBACK notice_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void build(Shown& shown);
  void activate(const std::string& id, std::size_t action);
  void update_font(UINT dpi);

  HWND m_parent;
  UINT m_dpi = 0;
  HFONT m_font = nullptr;
  std::vector<std::unique_ptr<Shown>> m_shown;
};

}  // namespace kestor::win32
