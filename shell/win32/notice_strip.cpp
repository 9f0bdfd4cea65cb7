// SPDX-License-Identifier: MIT
#include "shell/win32/notice_strip.hpp"

#include <algorithm>
#include <string>

#include "base/held_exception.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/strip_support.hpp"
#include "shell/win32/window_geometry.hpp"

namespace kestor::win32 {
namespace {

// Stacks notices as child windows of a parent, each with a text and a button per action. show()
// builds a notice or replaces the one with the same id, but its windows have no size until
// layout() places them. Each window's user data points to its Shown, which must therefore stay at
// one address as long as the window lives. A click travels from notice_proc() to activate(), which
// looks the notice up by id and runs its action.
constexpr wchar_t notice_class[] = L"KestorNotice";
constexpr int first_button_id = 1000;

// Sizes in DIPs.
constexpr double notice_height = 40;
constexpr double padding = 8;
constexpr double button_height = 28;
constexpr double button_min_width = 80;
constexpr double button_text_margin = 24;

// Info shares the last return with any value outside the enumerators, so a color always comes
// back.
COLORREF background(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::warning:
      return RGB(0xFF, 0xF4, 0xCE);
    case NoticeKind::error:
      return RGB(0xFD, 0xE7, 0xE9);
    case NoticeKind::info:
      break;
  }
  return RGB(0xE5, 0xF1, 0xFB);
}

// A button shows its label exactly: "&" would otherwise mark a mnemonic.
std::wstring button_text(const std::string& label) {
  std::wstring text;
  for (wchar_t c : windows::widen(label)) {
    if (c == L'&') text.push_back(L'&');
    text.push_back(c);
  }
  return text;
}

}  // namespace

// One notice with its window and brush, both of which it owns. The text and buttons are children
// of the window, and the system destroys them with it.
struct NoticeStrip::Shown {
  NoticeStrip* owner = nullptr;
  Notice notice;
  HWND window = nullptr;  // null once the system destroyed it
  HWND text = nullptr;
  std::vector<HWND> buttons;
  HBRUSH brush = nullptr;

  // DestroyWindow() sends WM_NCDESTROY before it returns, so notice_proc() still writes to this
  // object here. The brush goes last because the window paints with it.
  ~Shown() {
    if (window != nullptr) DestroyWindow(window);
    if (brush != nullptr) DeleteObject(brush);
  }
};

NoticeStrip::NoticeStrip(HWND parent) : m_parent(parent) {
  register_strip_class(notice_class, notice_proc);
}

// The controls go before the font they draw with.
NoticeStrip::~NoticeStrip() {
  m_shown.clear();
  if (m_font != nullptr) DeleteObject(m_font);
}

// When no new font can be made, the old font and DPI stay, so the next call tries again.
void NoticeStrip::update_font(UINT dpi) {
  if (dpi == m_dpi && m_font != nullptr) return;
  HFONT font = message_font(dpi);
  if (font == nullptr) return;
  for (auto& shown : m_shown) {
    if (shown->text != nullptr) SendMessageW(shown->text, WM_SETFONT, WPARAM(font), FALSE);
    for (HWND button : shown->buttons) SendMessageW(button, WM_SETFONT, WPARAM(font), FALSE);
  }
  // Deleted only now that the shown controls have the new font.
  if (m_font != nullptr) DeleteObject(m_font);
  m_font = font;
  m_dpi = dpi;
}

// The notice is not in m_shown yet, so update_font() does not reach its controls; they get the
// font at the end.
void NoticeStrip::build(Shown& shown) {
  if (m_font == nullptr) update_font(GetDpiForWindow(m_parent));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // Owner and brush are set before the window exists, because its procedure may need them as soon
  // as WM_NCCREATE has stored the pointer.
  shown.owner = this;
  shown.brush = CreateSolidBrush(background(shown.notice.kind));
  shown.window = CreateWindowExW(0, notice_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                 0, 0, 0, m_parent, nullptr, instance, &shown);
  if (shown.window == nullptr) return;
  shown.text = CreateWindowExW(
      0, L"STATIC", windows::widen(shown.notice.text).c_str(),
      WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | SS_CENTERIMAGE, 0, 0, 0, 0,
      shown.window, nullptr, instance, nullptr);
  for (std::size_t i = 0; i < shown.notice.actions.size(); ++i) {
    HWND button = CreateWindowExW(
        0, L"BUTTON", button_text(shown.notice.actions[i].label).c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, shown.window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(first_button_id + i)), instance, nullptr);
    // One handle per action, in the same order: layout() pairs buttons[i] with actions[i].
    shown.buttons.push_back(button);
  }
  const auto font = WPARAM(m_font);
  if (shown.text != nullptr) SendMessageW(shown.text, WM_SETFONT, font, FALSE);
  for (HWND button : shown.buttons) SendMessageW(button, WM_SETFONT, font, FALSE);
}

void NoticeStrip::show(Notice notice) {
  auto fresh = std::make_unique<Shown>();
  fresh->notice = std::move(notice);
  build(*fresh);
  auto it = std::find_if(m_shown.begin(), m_shown.end(),
                         [&](const auto& shown) { return shown->notice.id == fresh->notice.id; });
  if (it == m_shown.end()) {
    m_shown.push_back(std::move(fresh));
  } else {
    // In place; the old one's window goes with it.
    *it = std::move(fresh);
  }
}

void NoticeStrip::hide(std::string_view id) {
  std::erase_if(m_shown, [&](const auto& shown) { return shown->notice.id == id; });
}

// Returns the height of the whole stack, 0 without notices; two of them at 96 DPI take 80 pixels.
int NoticeStrip::layout(int width, UINT dpi) {
  update_font(dpi);
  const int height = dips_to_pixels(notice_height, dpi);
  const int pad = dips_to_pixels(padding, dpi);
  const int button_h = dips_to_pixels(button_height, dpi);
  int top = 0;
  for (const auto& shown : m_shown) {
    // A notice without a window takes no room.
    if (shown->window == nullptr) continue;
    SetWindowPos(shown->window, nullptr, 0, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Buttons from the right edge, in the order given.
    int right = width - pad;
    std::vector<RECT> places(shown->buttons.size());
    // Goes from the last button to the first, so the last sits at the right edge. With a width of
    // 400 at 96 DPI and two buttons of 80, the second spans 312 to 392 and the first 224 to 304;
    // `right` ends at 216, leaving the text 8 to 216.
    for (std::size_t i = shown->buttons.size(); i-- > 0;) {
      const auto label = button_text(shown->notice.actions[i].label);
      const int button_w = std::max(
          dips_to_pixels(button_min_width, dpi),
          text_width(shown->buttons[i], m_font, label) + dips_to_pixels(button_text_margin, dpi));
      places[i] = {right - button_w, (height - button_h) / 2, right, (height + button_h) / 2};
      right -= button_w + pad;
    }
    for (std::size_t i = 0; i < places.size(); ++i)
      SetWindowPos(shown->buttons[i], nullptr, places[i].left, places[i].top,
                   places[i].right - places[i].left, button_h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (shown->text != nullptr)
      SetWindowPos(shown->text, nullptr, pad, 0, std::max(0, right - pad), height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    top += height;
  }
  return top;
}

// Does nothing when the notice is gone or has no such action.
void NoticeStrip::activate(const std::string& id, std::size_t action) {
  auto it = std::find_if(m_shown.begin(), m_shown.end(),
                         [&](const auto& shown) { return shown->notice.id == id; });
  if (it == m_shown.end() || action >= (*it)->notice.actions.size()) return;
  // A copy: the action may hide or replace its own notice.
  auto run = (*it)->notice.actions[action].on_activate;
  if (run) run();
}

LRESULT CALLBACK NoticeStrip::notice_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* shown = reinterpret_cast<Shown*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages before WM_NCCREATE or after WM_NCDESTROY find no Shown and get the default handling.
  if (shown == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_ERASEBKGND: {
      RECT area{};
      GetClientRect(window, &area);
      FillRect(reinterpret_cast<HDC>(wparam), &area, shown->brush);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      SetBkColor(reinterpret_cast<HDC>(wparam), background(shown->notice.kind));
      // The system paints behind the control with this brush but does not take it over; ~Shown()
      // still deletes it.
      return reinterpret_cast<LRESULT>(shown->brush);
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) >= first_button_id) {
        // The action may destroy this window and free `shown`: nothing of
        // either is touched after it.
        NoticeStrip* owner = shown->owner;
        const std::string id = shown->notice.id;
        // Undoes the numbering from build(): id 1001 is action 1.
        const std::size_t action = LOWORD(wparam) - first_button_id;
        guarded([&] { owner->activate(id, action); });
        return 0;
      }
      break;
    // The system also destroys this window along with its parent, before the Shown goes. Clearing
    // the handles keeps ~Shown() from destroying the window again and makes layout() skip the
    // notice.
    case WM_NCDESTROY:
      shown->window = nullptr;
      shown->text = nullptr;
      shown->buttons.clear();
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kestor::win32
