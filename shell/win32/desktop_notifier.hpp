// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestor::win32 {

// A page's notification as the desktop shows it.
struct DesktopNotification {
  std::string title;
  std::string body;
};

// Shows a window's desktop notifications. UI thread.
class DesktopNotifier {
 public:
  using Id = std::uint64_t;
  enum class End {
    clicked,  // the user clicked it
    closed,   // dismissed, timed out or replaced by a newer one
  };

  virtual ~DesktopNotifier() = default;

  // Shows `notification`; `ended` runs once, from the message loop, when it
  // ends. 0 when it could not be shown (`ended` never runs then).
  virtual Id show(const DesktopNotification& notification, std::function<void(End)> ended) = 0;
  // Takes notification `id` away (the page closed it); its `ended` does not
  // run. Nothing happens for an id that has ended.
  virtual void withdraw(Id id) = 0;
};

// The message the notification-area icon's window gets from the shell, with
// NOTIFYICON_VERSION_4: the event (NIN_BALLOON*) in the low word of lParam,
// the icon's id (1) in the high word. Its window's class is
// notifier_window_class.
inline constexpr UINT notifier_icon_message = WM_APP + 17;
inline constexpr wchar_t notifier_window_class[] = L"KestorNotifier";

// The notifier of window `owner`: balloons of a notification-area icon of
// the window's own (its small icon and title), added on the first
// notification and removed with the notifier. One balloon at a time: a new
// one ends the one shown before. Balloons need neither an installed
// shortcut nor a registered application id, which toasts do; Windows 10
// and 11 show them as toasts of the program.
std::unique_ptr<DesktopNotifier> make_tray_notifier(HWND owner);

// Brings `window` to the front at the user's request (a click on one of its
// notifications): restored when minimised, activated, with the keyboard.
void bring_to_front(HWND window);

}  // namespace kestor::win32
