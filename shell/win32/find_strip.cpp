// SPDX-License-Identifier: MIT
#include "shell/win32/find_strip.hpp"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "base/held_exception.hpp"
#include "shell/engine/find_bar.hpp"
#include "shell/engine/page_input.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/strip_support.hpp"
#include "shell/win32/window_geometry.hpp"

namespace kestor::win32 {
namespace {

// Runs the find bar: a child window with a text field, step buttons, a match label and a close
// button, which drives the search of the web view's host. Edits and clicks arrive as WM_COMMAND in
// handle(), while keys are caught earlier by a message filter in take_key(); both lead to
// text_changed(), step(), open() or close(). m_query holds the text and outlives closing,
// m_searching says whether the host has a search running, and m_shown whether the bar takes up
// space. The host is asked for anew at each use and may be null.
constexpr wchar_t bar_class[] = L"KestorFindBar";
// Given to the controls as their ids on creation and compared with the low word of WM_COMMAND's
// wParam in handle().
enum Control : int { edit_id = 100, previous_id, next_id, close_id, matches_id };

// Sizes in DIPs.
constexpr double bar_height = 40;
constexpr double padding = 8;
constexpr double edit_width = 240;
constexpr double edit_height = 26;
constexpr double button_height = 28;
constexpr double button_min_width = 80;
constexpr double button_text_margin = 24;
constexpr double close_width = 28;

bool pressed(int key) {
  // The high bit of the SHORT means down, which makes the value negative. GetKeyState follows the
  // messages taken from the queue, so it fits the key message being handled.
  return GetKeyState(key) < 0;
}

// Ctrl+F as the shell's key rules read it.
bool is_find_key(const MSG& message) {
  if (message.wParam != 'F') return false;
  KeyChord chord;
  chord.key = KeyChord::Key::f;
  chord.control = pressed(VK_CONTROL);
  chord.shift = pressed(VK_SHIFT);
  // A key pressed with Alt held comes as WM_SYSKEYDOWN, so the message itself already tells of
  // Alt.
  chord.alt = message.message == WM_SYSKEYDOWN || pressed(VK_MENU);
  chord.super = pressed(VK_LWIN) || pressed(VK_RWIN);
  return key_action(chord) == PageAction::find;
}

std::wstring window_text(HWND window) {
  // One more than the length, for the terminating null that GetWindowTextW writes; the resize then
  // cuts the string to the characters really copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

FindStrip::FindStrip(HWND parent, MessageFilters& filters, std::function<WebViewHost*()> host,
                     std::function<void()> relayout)
    : m_parent(parent),
      m_filters(filters),
      m_host(std::move(host)),
      m_relayout(std::move(relayout)) {
  register_strip_class(bar_class, bar_proc, GetSysColorBrush(COLOR_3DFACE));
  // The filter captures this object, so the destructor removes it before anything else.
  m_filter = m_filters.add([this](MSG& message) { return take_key(message); });
}

FindStrip::~FindStrip() {
  m_filters.remove(m_filter);
  // Runs bar_proc's WM_NCDESTROY branch while the members are still alive. The font goes last,
  // after the controls that use it.
  if (m_window != nullptr) DestroyWindow(m_window);
  if (m_font != nullptr) DeleteObject(m_font);
}

// Made at the first Ctrl+F: a window that never searches has no bar.
void FindStrip::build() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // Created without WS_VISIBLE and without a size; open() shows it and layout() places it. This
  // object's address goes along for bar_proc to store.
  m_window = CreateWindowExW(WS_EX_CONTROLPARENT, bar_class, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                             0, 0, m_parent, nullptr, instance, this);
  if (m_window == nullptr) return;
  const auto child = [&](const wchar_t* type, const wchar_t* text, DWORD style, int id,
                         DWORD ex_style = 0) {
    return CreateWindowExW(ex_style, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                           m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                           nullptr);
  };
  // The order of creation is the Tab order: text, previous, next, close. The label has no
  // WS_TABSTOP and is passed over. layout() keeps this order with SWP_NOZORDER.
  m_edit = child(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, edit_id, WS_EX_CLIENTEDGE);
  m_previous = child(L"BUTTON", windows::widen(FindBar::previous_label).c_str(),
                     WS_TABSTOP | BS_PUSHBUTTON, previous_id);
  m_next = child(L"BUTTON", windows::widen(FindBar::next_label).c_str(), WS_TABSTOP | BS_PUSHBUTTON,
                 next_id);
  m_matches =
      child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | SS_CENTERIMAGE, matches_id);
  // U+00D7, the multiplication sign: every system font has it.
  m_close = child(L"BUTTON", L"\u00D7", WS_TABSTOP | BS_PUSHBUTTON, close_id);
  if (m_edit != nullptr) {
    const auto cue = windows::widen(FindBar::entry_name);
    SendMessageW(m_edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(cue.c_str()));
  }
  update_font(GetDpiForWindow(m_parent));
}

void FindStrip::update_font(UINT dpi) {
  if (dpi == m_dpi && m_font != nullptr) return;
  HFONT font = message_font(dpi);
  if (font == nullptr) return;
  // All controls change to the new font before the old one is deleted below, as they go on using
  // the handle they were given.
  for (HWND control : {m_edit, m_previous, m_next, m_matches, m_close})
    if (control != nullptr) SendMessageW(control, WM_SETFONT, WPARAM(font), FALSE);
  if (m_font != nullptr) DeleteObject(m_font);
  m_font = font;
  m_dpi = dpi;
}

// Serves both the first Ctrl+F and a repeated one. When the bar is already shown, only the button
// states, the focus and the selection are renewed, and a running search is left alone.
void FindStrip::open() {
  if (m_window == nullptr) build();
  if (m_window == nullptr) return;
  WebViewHost* host = m_host();
  const bool can_find = host != nullptr && host->can_find();
  EnableWindow(m_previous, can_find);
  EnableWindow(m_next, can_find);
  if (!m_shown) {
    // Set before m_relayout(), because layout() reports a height of 0 while the bar is not shown.
    m_shown = true;
    ShowWindow(m_window, SW_SHOWNA);
    m_relayout();
    if (!can_find) {
      set_label(std::string(unavailable_text));
    } else if (!m_query.empty() && !m_searching) {
      // The text kept from the last search is searched for again.
      m_searching = true;
      set_label({});
      host->find(m_query);
    }
  }
  SetFocus(m_edit);
  // Typing replaces what was searched for last.
  SendMessageW(m_edit, EM_SETSEL, 0, -1);
}

// Keeps m_query, so that the next open() can search for it again.
void FindStrip::close() {
  if (!m_shown) return;
  m_shown = false;
  m_focus_in_bar = false;
  // Read before the bar is hidden, since hiding a window that holds the focus can move it.
  const bool had_focus = m_window != nullptr && IsChild(m_window, GetFocus());
  if (m_window != nullptr) ShowWindow(m_window, SW_HIDE);
  m_relayout();
  // The flag is cleared before the host is told, so a count that still comes in is dropped by
  // show_matches().
  if (std::exchange(m_searching, false))
    if (WebViewHost* host = m_host()) host->stop_find();
  set_label({});
  // The keys are the page's again.
  if (had_focus)
    SetFocus(m_parent);  // which hands it to the web view
  else if (WebViewHost* host = m_host())
    host->focus();
}

// Returns the height taken at the top, 0 while the bar is hidden. Fields go from left to right,
// the close button sits at the right edge, and the label gets what is left between.
int FindStrip::layout(int top, int width, UINT dpi) {
  if (!m_shown || m_window == nullptr) return 0;
  update_font(dpi);
  const int height = dips_to_pixels(bar_height, dpi);
  const int pad = dips_to_pixels(padding, dpi);
  const auto centred = [&](HWND control, int left, int w, int h) {
    // The label's width can fall below zero in a narrow window; it is held at 0.
    SetWindowPos(control, nullptr, left, (height - h) / 2, std::max(0, w), h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  };
  SetWindowPos(m_window, nullptr, 0, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  int left = pad;
  const int edit_w = dips_to_pixels(edit_width, dpi);
  centred(m_edit, left, edit_w, dips_to_pixels(edit_height, dpi));
  left += edit_w + pad;
  const int button_h = dips_to_pixels(button_height, dpi);
  for (HWND button : {m_previous, m_next}) {
    // Grows with the label: with one pixel per DIP, text 70 wide needs 70 + 24 = 94, while text 50
    // wide would need 74 and gets the minimum of 80.
    const int w = std::max(
        dips_to_pixels(button_min_width, dpi),
        text_width(button, m_font, window_text(button)) + dips_to_pixels(button_text_margin, dpi));
    centred(button, left, w, button_h);
    left += w + pad;
  }
  const int close_w = dips_to_pixels(close_width, dpi);
  const int close_left = width - pad - close_w;
  centred(m_close, close_left, close_w, button_h);
  // At a width of 800, one pixel per DIP and both buttons 80 wide, the label starts at 432 and the
  // close button at 764, which leaves 764 - 8 - 432 = 324.
  centred(m_matches, left, close_left - pad - left, button_h);
  return height;
}

void FindStrip::show_matches(const FindMatches& matches) {
  // A count can arrive after the search was stopped or the page changed; it must not fill the
  // cleared label.
  if (!m_searching) return;
  set_label(FindBar::match_text(m_query, matches.count));
}

void FindStrip::page_changed() {
  // The engine's search ended with the page: Enter starts a new one.
  if (!std::exchange(m_searching, false)) return;
  set_label({});
}

// Pairs with restore_focus(): call this before the focus goes elsewhere and the other once it may
// come back.
void FindStrip::remember_focus() {
  m_focus_in_bar = m_shown && m_window != nullptr && IsChild(m_window, GetFocus());
}

bool FindStrip::restore_focus() {
  // The note is used up by one call, whatever the outcome. False means the focus was not taken;
  // true puts it in the text, even if a button had it before.
  if (!std::exchange(m_focus_in_bar, false) || !m_shown || m_edit == nullptr) return false;
  SetFocus(m_edit);
  return true;
}

void FindStrip::text_changed() {
  // Stored even when the host cannot search. The early return below then also leaves the label as
  // it is, with the text open() put there.
  m_query = windows::narrow(window_text(m_edit));
  WebViewHost* host = m_host();
  if (host == nullptr || !host->can_find()) return;
  set_label({});  // until the count is in
  if (m_query.empty()) {
    // An emptied field ends the search, but only if one is running.
    if (std::exchange(m_searching, false)) host->stop_find();
    return;
  }
  // Set before the call, so that a count reported from within find() is accepted.
  m_searching = true;
  host->find(m_query);
}

void FindStrip::step(bool forward) {
  WebViewHost* host = m_host();
  if (m_query.empty() || host == nullptr || !host->can_find()) return;
  // With no search running, after a page change for example, the first step starts one, and the
  // direction plays no part.
  if (!m_searching) {
    m_searching = true;
    host->find(m_query);
    return;
  }
  if (forward)
    host->find_next();
  else
    host->find_previous();
}

void FindStrip::set_label(const std::string& text) {
  if (m_matches != nullptr) SetWindowTextW(m_matches, windows::widen(text).c_str());
}

// Returns true when the key has been dealt with and must not go on to the control. Only keys aimed
// at the bar's children count.
bool FindStrip::take_key(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  // The page's keys reach the window through the web view's glue.
  if (!m_shown || m_window == nullptr || !IsChild(m_window, message.hwnd)) return false;
  // Checked before the Alt test below, so that the shared key rules alone decide what counts as
  // the find key.
  if (is_find_key(message)) {
    open();
    return true;
  }
  const bool control = pressed(VK_CONTROL);
  const bool shift = pressed(VK_SHIFT);
  // Combinations with Alt stay with the system, and so does F10, which also comes as
  // WM_SYSKEYDOWN.
  if (message.message == WM_SYSKEYDOWN || pressed(VK_MENU)) return false;
  switch (message.wParam) {
    case VK_F3:
      if (control) return false;
      step(!shift);
      return true;
    case VK_ESCAPE:
      close();
      return true;
    case VK_RETURN:
      if (control) return false;
      // On a button, Enter presses it.
      if (message.hwnd != m_edit) {
        // The click returns as BN_CLICKED in handle(), so Enter and the mouse take the same path.
        SendMessageW(message.hwnd, BM_CLICK, 0, 0);
        return true;
      }
      step(!shift);
      return true;
    case 'G':
      // Without Ctrl this is a letter typed into the text.
      if (!control) return false;
      step(!shift);
      return true;
    case VK_TAB:
      if (control) return false;
      // Shift is passed as the direction, so Shift+Tab goes backwards; the search wraps around at
      // the ends.
      if (HWND next = GetNextDlgTabItem(m_window, GetFocus(), shift)) SetFocus(next);
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK FindStrip::bar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<FindStrip*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // The controls are gone together with the bar, also when the parent's destruction took it
    // along. The null handles keep the destructor from destroying the window a second time, and
    // take_key() from claiming keys.
    self->m_window = self->m_edit = self->m_previous = self->m_next = self->m_matches =
        self->m_close = nullptr;
    self->m_shown = false;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // Falls back on a result of 0, as a C++ exception must not unwind through the system's call of a
  // window procedure.
  return guarded([&] { return self->handle(window, message, wparam, lparam); }, LRESULT{0});
}

LRESULT FindStrip::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_3DFACE));
      // A system brush, which belongs to the system and is not to be deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      // Edits reach the search through here, one EN_CHANGE for each change of the text.
      if (id == edit_id && code == EN_CHANGE) {
        text_changed();
        return 0;
      }
      // Other notifications of the controls, such as the text field's focus changes, go to the
      // default handling.
      if (code != BN_CLICKED) break;
      if (id == previous_id || id == next_id) {
        step(id == next_id);
        // The keys stay in the text.
        SetFocus(m_edit);
        return 0;
      }
      if (id == close_id) {
        close();
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kestor::win32
