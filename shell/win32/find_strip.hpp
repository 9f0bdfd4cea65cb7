// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/win32/message_filters.hpp"
#include "shell/win32/webview_host.hpp"

namespace kestor::win32 {

// A window's native find bar: the text to find, "Previous", "Next", the
// match count and a close button, in a child window the owner lays out
// above the web view while it shows. It searches as the user types; in the
// bar, Enter, F3 and Ctrl+G go to the next match (with Shift: the previous
// one), Ctrl+F selects the text again, and Escape or the close button ends
// the search and gives the keys back to the page. The owner opens it for
// Ctrl+F in the page. Its keys come through the loop's message filters,
// before the edit box sees them. UI thread.
class FindStrip {
 public:
  // The label's text when the engine cannot search the page.
  static constexpr std::string_view unavailable_text =
      "Find in page needs a newer WebView2 runtime";

  // `host` is the window's web view (null while there is none); `relayout`
  // lays the window out again after the bar was shown or hidden.
  FindStrip(HWND parent, MessageFilters& filters, std::function<WebViewHost*()> host,
            std::function<void()> relayout);
  ~FindStrip();
  FindStrip(const FindStrip&) = delete;
  FindStrip& operator=(const FindStrip&) = delete;

  // Shows the bar with the focus and a selection in its text; searches
  // again for a text kept from before.
  void open();
  // Hides the bar, ends the search and focuses the page.
  void close();
  bool shown() const { return m_shown; }

  // Places the bar at `top`, `width` wide at `dpi`; returns the height it
  // takes (none while hidden).
  int layout(int top, int width, UINT dpi);

  // The engine's count for the search.
  void show_matches(const FindMatches& matches);
  // A new document is shown: the search was the last one's.
  void page_changed();

  // The window goes inactive: whether its focus is in the bar, so that
  // restore_focus() puts it back there when it comes back.
  void remember_focus();
  bool restore_focus();

 private:
  static LRESULT CALLBACK bar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool take_key(const MSG& message);
  void build();
  void update_font(UINT dpi);
  void text_changed();
  void step(bool forward);
  void set_label(const std::string& text);

  HWND m_parent;
  MessageFilters& m_filters;
  int m_filter = 0;
  std::function<WebViewHost*()> m_host;
  std::function<void()> m_relayout;
  HWND m_window = nullptr;  // null once the system destroyed it
  HWND m_edit = nullptr;
  HWND m_previous = nullptr;
  HWND m_next = nullptr;
  HWND m_matches = nullptr;
  HWND m_close = nullptr;
  HFONT m_font = nullptr;
  UINT m_dpi = 0;
  bool m_shown = false;
  bool m_focus_in_bar = false;
  std::string m_query;       // the text searched for, UTF-8
  bool m_searching = false;  // the engine was asked to find m_query
};

}  // namespace kestor::win32
