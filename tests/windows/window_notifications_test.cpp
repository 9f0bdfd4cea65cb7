// SPDX-License-Identifier: MIT
// A window's part in the page's notifications, with the real loop and real
// windows (under wine and Xvfb) and a fake web view: a permission request
// reaches the program with the window, a click on a notification brings the
// window forward, and the notification-area icon shows a notification.
#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/desktop_notifier.hpp"
#include "shell/win32/win32_backend.hpp"

namespace kestor::win32 {
namespace {

// Plays both neighbours of the notification code, the web engine and the Windows shell, and checks
// what the program and the user would notice. For the first test, open_window builds a backend
// around this silent host and keeps the window's event callbacks in Opened, where the test calls
// them as the engine would. The second test needs no backend: it sends the tray notifier's window
// the messages the shell sends for an icon. Neither test runs the backend's loop, so pump handles
// queued messages where a step depends on them.
class QuietHost final : public WebViewHost {
 public:
  std::string url() const override { return {}; }
  void evaluate_script(std::string) override {}
  void load_url(std::string) override {}
  void reload() override {}
  void set_bounds(const RECT&) override {}
  void set_visible(bool) override {}
  void focus() override {}
  WebProcessState process_state() const override { return WebProcessState::responsive; }
  Result<void> toggle_devtools() override { return {}; }
  void close() override {}
};

class AskedHandler final : public LoopHandler {
 public:
  void on_ready() override {}
  void on_message(Window&, InboundMessage, Responder) override {}
  bool on_navigation(Window&, const Navigation&) override { return true; }
  // Grants each request before returning, so the test can check the answer straight after the
  // call. A permission other than notifications is recorded as "? ", which would make the
  // comparison fail.
  void on_permission_request(Window& window, PagePermission permission, std::string origin,
                             std::function<void(bool)> answer) override {
    asked.push_back(std::string(window.label()) + " " +
                    (permission == PagePermission::notifications ? "notifications " : "? ") +
                    origin);
    answer(true);
  }
  std::vector<std::string> asked;
};

struct Opened {
  std::unique_ptr<Backend> backend;
  WebViewEvents events;
  // Does not own the window. It stays null if open_window stops early, which is how a caller can
  // tell.
  Win32WebWindow* window = nullptr;
};

// Fills a parameter and returns nothing because ASSERT needs a void function. A failed ASSERT
// leaves just this function, so the caller must check opened.window before going on.
void open_window(Opened& opened, AskedHandler& handler) {
  // The factory keeps a reference to opened, so that object must stay where it is while the
  // backend can still create windows.
  opened.backend = make_win32_backend(
      [&opened](HWND, const manifest::WindowConfig&, const WebViewSetup&,
                WebViewEvents events) -> Result<std::unique_ptr<WebViewHost>> {
        opened.events = std::move(events);
        return std::unique_ptr<WebViewHost>(std::make_unique<QuietHost>());
      },
      [] {
        EngineProbe probe;
        probe.available = true;
        return probe;
      });
  ASSERT_TRUE(opened.backend->create_event_loop().ok());
  manifest::WindowConfig config;
  config.label = "main";
  config.title = "Kestor";
  config.width = 900;
  config.height = 600;
  WebViewSetup setup;
  setup.url = "https://panel.kestor.test/panel";
  auto window = opened.backend->create_window(config, setup, handler);
  ASSERT_TRUE(window) << window.error_text();
  opened.window = dynamic_cast<Win32WebWindow*>(*window);
}

// Handles what is queued, including messages posted meanwhile, and returns once the queue is
// empty; it never waits for more.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(Win32Notifications, APermissionRequestReachesTheProgramAndAClickRaisesTheWindow) {
  Opened opened;
  AskedHandler handler;
  open_window(opened, handler);
  ASSERT_NE(opened.window, nullptr);
  // Calling an empty callback would throw, so the test stops here if the window left it unset.
  ASSERT_TRUE(opened.events.on_permission_request);
  bool granted = false;
  opened.events.on_permission_request(PagePermission::notifications, "https://panel.kestor.test",
                                      [&](bool allowed) { granted = allowed; });
  EXPECT_EQ(handler.asked,
            std::vector<std::string>{"main notifications https://panel.kestor.test"});
  EXPECT_TRUE(granted);

  HWND hwnd = opened.window->hwnd();
  // Another window in front, and this one minimised.
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                               200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(hwnd, SW_MINIMIZE);
  SetForegroundWindow(other);
  pump();
  // Makes sure the window really is minimised. Otherwise the checks after the click could pass
  // without the click having done anything.
  ASSERT_TRUE(IsIconic(hwnd));

  ASSERT_TRUE(opened.events.on_notification_clicked);
  opened.events.on_notification_clicked();
  pump();
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_TRUE(opened.window->flags().visible);
  // Restoring is not enough: the window must also have taken the foreground from the other one.
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  DestroyWindow(other);
  opened.window->destroy();
  pump();
}

TEST(Win32Notifications, TheNotificationAreaIconShowsNotificationsAndTellsHowTheyEnd) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"Kestor", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  {
    using End = DesktopNotifier::End;
    // Lives in the inner block, so it is gone before the last search for its window and before its
    // owner is destroyed.
    const auto notifier = make_tray_notifier(owner);
    std::vector<End> ends;
    const auto record = [&](End end) { ends.push_back(end); };
    const auto first = notifier->show({"Backup", "done"}, record);
    ASSERT_NE(first, 0u);
    // The icon's window, as the shell reaches it.
    HWND icon = FindWindowW(notifier_window_class, nullptr);
    ASSERT_NE(icon, nullptr);
    // Puts the event in the low word and 1 in the high word of LPARAM. The message is sent, not
    // posted, so its effect on ends can be checked on the next line.
    const auto shell_says = [&](UINT event) {
      SendMessageW(icon, notifier_icon_message, 0, MAKELPARAM(event, 1));
    };

    // A newer one ends the one shown before; the shell then hides the
    // older one before it shows the newer.
    const auto second = notifier->show({"Disk", ""}, record);
    EXPECT_NE(second, first);
    // Reported by show itself, before the shell has said anything.
    EXPECT_EQ(ends, std::vector<End>{End::closed});
    // This hide belongs to the first notification, which has already ended. Taken for the second,
    // it would add another End::closed and the later click would find nothing to end.
    shell_says(NIN_BALLOONHIDE);
    EXPECT_EQ(ends.size(), 1u);
    shell_says(NIN_BALLOONSHOW);
    shell_says(NIN_BALLOONUSERCLICK);
    EXPECT_EQ(ends, (std::vector<End>{End::closed, End::clicked}));

    // The click already ended the second one, so showing a third adds nothing; the third entry
    // comes from its timeout.
    const auto third = notifier->show({"Load", "high"}, record);
    shell_says(NIN_BALLOONSHOW);
    shell_says(NIN_BALLOONTIMEOUT);
    EXPECT_EQ(ends, (std::vector<End>{End::closed, End::clicked, End::closed}));

    // One the page took away ends without a word.
    const auto fourth = notifier->show({"Gone", "soon"}, record);
    EXPECT_NE(fourth, third);
    // After the withdrawal, even a late show and timeout from the shell must not reach record, so
    // the count stays at 3.
    notifier->withdraw(fourth);
    shell_says(NIN_BALLOONSHOW);
    shell_says(NIN_BALLOONTIMEOUT);
    pump();
    EXPECT_EQ(ends.size(), 3u);
  }
  // The icon's window goes with the notifier.
  EXPECT_EQ(FindWindowW(notifier_window_class, nullptr), nullptr);
  DestroyWindow(owner);
}

}  // namespace
}  // namespace kestor::win32
