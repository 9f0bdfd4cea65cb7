// SPDX-License-Identifier: MIT
#include "shell/win32/desktop_notifier.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iostream>
#include <iterator>
#include <utility>

#include "base/held_exception.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

using windows::widen;

// Shows desktop notifications as balloons of a notification area icon. The first show creates a
// hidden window and then the icon; the shell reports balloon events to that window, whose
// procedure passes them to on_icon_event. m_current holds the latest notification and its
// callback, and is emptied or replaced before the callback runs, so a callback is not called
// twice. Withdrawing a notification or destroying the notifier drops the callback without calling
// it.
constexpr UINT icon_message = notifier_icon_message;
constexpr UINT icon_id = 1;

// `text` cut to `size` UTF-16 units with its terminator, never inside a
// surrogate pair.
template <std::size_t size>
void copy_cut(wchar_t (&out)[size], std::wstring_view text) {
  std::size_t length = std::min(text.size(), size - 1);
  // For a 64-unit buffer the cut falls at 63. If unit 62 is the first half of a surrogate pair,
  // the length drops to 62 so that no lone half is left.
  if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
  std::wmemcpy(out, text.data(), length);
  out[length] = L'\0';
}

// The window's own icon comes first, then that of its class. The result can still be null, so
// callers need a fallback.
HICON window_icon(HWND window, WPARAM which) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
  if (icon == nullptr)
    icon = reinterpret_cast<HICON>(
        GetClassLongPtrW(window, which == ICON_BIG ? GCLP_HICON : GCLP_HICONSM));
  return icon;
}

class TrayNotifier final : public DesktopNotifier {
 public:
  explicit TrayNotifier(HWND owner) : m_owner(owner) {}
  TrayNotifier(const TrayNotifier&) = delete;
  TrayNotifier& operator=(const TrayNotifier&) = delete;
  ~TrayNotifier() override {
    // The icon is identified by its window and id, so it has to go while the window still exists.
    remove_icon();
    if (m_window != nullptr) {
      // Cleared first, so that messages sent during DestroyWindow no longer reach this object.
      SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
      DestroyWindow(m_window);
    }
  }

  Id show(const DesktopNotification& notification, std::function<void(End)> ended) override {
    // On failure the result is 0, the new callback is never called, and the earlier notification
    // stays current.
    if (!add_icon()) return 0;
    auto data = icon_data();
    data.uFlags = NIF_INFO;
    copy_cut(data.szInfoTitle, widen(notification.title));
    // An empty text would take the balloon away instead.
    const auto body = widen(notification.body);
    copy_cut(data.szInfo, body.empty() ? std::wstring_view(L" ") : std::wstring_view(body));
    data.hBalloonIcon = window_icon(m_owner, ICON_BIG);
    // NIIF_USER draws hBalloonIcon, so without an icon the stock information one is used.
    data.dwInfoFlags = data.hBalloonIcon != nullptr ? NIIF_USER | NIIF_LARGE_ICON : NIIF_INFO;
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
      std::cerr << "kestor: a desktop notification could not be shown: "
                << windows::system_error_text(GetLastError()) << '\n';
      return 0;
    }
    // Ids start at 1, which keeps 0 free to mean failure. The new entry is in place, not yet
    // marked as shown, before the replaced one is told that it closed.
    auto previous = std::exchange(m_current, Current{++m_last_id, false, std::move(ended)});
    if (previous.ended) previous.ended(End::closed);
    return m_current.id;
  }

  void withdraw(Id id) override {
    // An id that was replaced or has already ended no longer matches, so a late withdraw cannot
    // take away a newer balloon.
    if (id == 0 || id != m_current.id || !m_current.ended) return;
    // Emptied before the shell is asked, so the hide event that follows finds nothing to report.
    m_current = {};
    auto data = icon_data();
    data.uFlags = NIF_INFO;  // with no text: the balloon goes
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }

 private:
  struct Current {
    Id id = 0;
    bool shown = false;  // the shell said it is on screen
    std::function<void(End)> ended;
  };

  NOTIFYICONDATAW icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_window;
    data.uID = icon_id;
    return data;
  }

  bool make_window() {
    if (m_window != nullptr) return true;
    // The class is registered once per process and shared by later notifiers; the window pointer,
    // not the class, leads to the object.
    static const bool registered = [] {
      WNDCLASSEXW type{};
      type.cbSize = sizeof(type);
      type.lpfnWndProc = window_proc;
      type.hInstance = GetModuleHandleW(nullptr);
      type.lpszClassName = notifier_window_class;
      return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return false;
    // A hidden top-level window rather than a message-only one: only
    // top-level windows hear that the taskbar was made again.
    m_window = CreateWindowExW(0, notifier_window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_window == nullptr) return false;
    // Messages sent during creation arrive before this is set; window_proc finds a null pointer
    // and leaves them to the default handling.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }

  bool add_icon() {
    if (m_icon_added) return true;
    if (!make_window()) return false;
    auto data = icon_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = icon_message;
    data.hIcon = window_icon(m_owner, ICON_SMALL);
    if (data.hIcon == nullptr) data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wchar_t title[128]{};
    GetWindowTextW(m_owner, title, static_cast<int>(std::size(title)));
    copy_cut(data.szTip, title);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
      std::cerr << "kestor: the notification area icon could not be added: "
                << windows::system_error_text(GetLastError()) << '\n';
      return false;
    }
    // Version 4 puts the event in the low word of lparam and the icon id in the high word, as
    // window_proc reads them. It has to be set again after each NIM_ADD.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    // Set only on success, so that the next show tries again after a failure.
    m_icon_added = true;
    return true;
  }

  void remove_icon() {
    if (!m_icon_added) return;
    auto data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    m_icon_added = false;
  }

  void end(End how) {
    // Moved out before the call, so the callback may show another notification without it being
    // wiped here.
    auto current = std::exchange(m_current, {});
    if (current.ended) current.ended(how);
  }

  // When B replaces A, shown is false again, so A's late hide event is ignored. B's show event
  // then sets it, and a later timeout or hide ends B.
  void on_icon_event(UINT event) {
    switch (event) {
      case NIN_BALLOONSHOW:
        m_current.shown = true;
        break;
      case NIN_BALLOONUSERCLICK:
        end(End::clicked);
        break;
      case NIN_BALLOONTIMEOUT:
      case NIN_BALLOONHIDE:
        // The one a newer balloon replaced goes before the newer one shows;
        // its end was told when it was replaced.
        if (m_current.shown) end(End::closed);
        break;
      default:
        break;
    }
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // RegisterWindowMessageW returns 0 on failure, and 0 is also WM_NULL, hence the test for 0
    // below.
    static const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    auto* self = reinterpret_cast<TrayNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == icon_message && HIWORD(lparam) == icon_id) {
      guarded([&] { self->on_icon_event(LOWORD(lparam)); });
      return 0;
    }
    if (self != nullptr && message == taskbar_created && taskbar_created != 0) {
      // Explorer started again: the icon is gone with the old taskbar, and
      // the balloon with it.
      self->m_icon_added = false;
      // The old notification is ended before the icon is added again to the new taskbar; the
      // balloon itself is not shown again.
      guarded([&] {
        self->end(End::closed);
        self->add_icon();
      });
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND m_owner;
  HWND m_window = nullptr;
  bool m_icon_added = false;
  Id m_last_id = 0;
  Current m_current;
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_tray_notifier(HWND owner) {
  return std::make_unique<TrayNotifier>(owner);
}

void bring_to_front(HWND window) {
  if (window == nullptr || !IsWindow(window)) return;
  // SetForegroundWindow does not restore a minimised window, so that is done first.
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // The shell lets the program whose notification was clicked take the
  // foreground.
  SetForegroundWindow(window);
  SetActiveWindow(window);
}

}  // namespace kestor::win32
