// SPDX-License-Identifier: MIT
// The window of a script's blank popup (shell/win32/popup_window.cpp), with
// real windows on a display (under wine and Xvfb) and fake web views.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/bridge/dispatcher.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/win32/new_window_request.hpp"
#include "shell/win32/popup_window.hpp"
#include "shell/win32/win32_backend.hpp"
#include "shell/win32/window_geometry.hpp"
#include "tests/support/dispatcher.hpp"

namespace kestor::win32 {
namespace {

// Runs the backend's popup windows with fake web views, driving them through the same callbacks a
// web view would call. Harness creates the main window and keeps the events its web view factory
// receives. open_test_popup takes a target from those events, or from another popup's, and
// attaches a fake host, after which the window is found in the registry. Handler records the
// navigations and window requests that reach it and sends page messages to a real dispatcher. Most
// tests call the callbacks directly; the last one runs the message loop, because closing is
// checked from timers.
constexpr std::string_view panel = "https://panel.kestor.test/panel";
// Shared by the dispatcher and the header call() writes, so the key is the same on both sides.
constexpr std::string_view run_key = "0123456789abcdefghij";

// Remembers only that it was closed. The flag is shared because attach takes the host away from
// the test, which still reads the flag after the window and its host are gone.
class FakeHost final : public WebViewHost {
 public:
  explicit FakeHost(std::shared_ptr<bool> closed) : m_closed(std::move(closed)) {}
  std::string url() const override { return {}; }
  void evaluate_script(std::string) override {}
  void load_url(std::string) override {}
  void reload() override {}
  void set_bounds(const RECT&) override {}
  void set_visible(bool) override {}
  void focus() override {}
  WebProcessState process_state() const override { return WebProcessState::responsive; }
  Result<void> toggle_devtools() override { return {}; }
  void close() override { *m_closed = true; }

 private:
  std::shared_ptr<bool> m_closed;
};

// Pages' calls go to the dispatcher as the program assembles it; requests
// and navigations are written down.
class Handler final : public LoopHandler {
 public:
  explicit Handler(std::function<void()> ready) : m_ready(std::move(ready)) {}
  void on_ready() override { m_ready(); }
  void on_message(Window&, InboundMessage message, Responder respond) override {
    m_dispatcher.dispatch(std::move(message), std::move(respond));
  }
  // Allows everything it is asked, so a false from a popup's on_navigation is the window's own
  // decision and not this handler's.
  bool on_navigation(Window& window, const Navigation& navigation) override {
    asked.push_back(std::string(window.label()) + " navigates to " + navigation.target);
    return true;
  }
  NewWindowVerdict on_new_window(Window& window, const NewWindowRequest& request) override {
    asked.push_back(std::string(window.label()) + " asks for a window for " + request.target);
    return NewWindowVerdict::refuse;
  }

  std::vector<std::string> asked;

 private:
  std::function<void()> m_ready;
  // The dispatcher's initializer uses the permission table and the facility list, and members are
  // initialized in order of declaration, so both must stay above it.
  std::unique_ptr<access::PermissionTable> m_permissions = make_permission_table();
  FacilityList m_facilities;
  Dispatcher m_dispatcher =
      testing_support::make_dispatcher(run_key, *m_permissions, m_facilities, panel);
};

struct Harness {
  WebViewEvents main_events;
  std::unique_ptr<Backend> backend;
  Win32WebWindow* main = nullptr;

  explicit Harness(Handler& handler) {
    // The factory captures `this`, so a Harness must stay where it was constructed: a copy or move
    // would leave the lambda writing to the old object.
    backend = make_win32_backend(
        [this](HWND, const manifest::WindowConfig&, const WebViewSetup&,
               WebViewEvents events) -> Result<std::unique_ptr<WebViewHost>> {
          // Runs while create_window makes the main window. Popups in these tests get their host
          // through attach instead.
          main_events = std::move(events);
          return std::unique_ptr<WebViewHost>(
              std::make_unique<FakeHost>(std::make_shared<bool>(false)));
        },
        [] {
          // Answers without looking for an installed engine, so the tests do not depend on one.
          EngineProbe probe;
          probe.available = true;
          return probe;
        });
    EXPECT_TRUE(backend->create_event_loop().ok());
    manifest::WindowConfig config;
    config.label = "main";
    config.title = "Kestor";
    config.width = 1000;
    config.height = 700;
    config.center = true;
    WebViewSetup setup;
    setup.url = panel;
    auto window = backend->create_window(config, setup, handler);
    // ASSERT macros return from the function and cannot be used in a constructor, so the failure
    // is recorded and the process stops before a null `main` is used.
    if (!window) {
      ADD_FAILURE() << window.error_text();
      std::abort();
    }
    main = dynamic_cast<Win32WebWindow*>(*window);
  }
};

// A popup the main window's page asked for, with its fake web view given.
struct Popup {
  PopupTarget target;
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);
  // Not owned, and dangling once the window is destroyed. A test that needs the handle afterwards
  // has to copy it first.
  Win32WebWindow* window = nullptr;
};

// Asked by the panel's document unless `features` say otherwise.
Popup open_test_popup(Harness& harness, WebViewEvents& opener,
                      PopupFeatures features = {{}, {}, std::string(panel)}) {
  Popup popup;
  // Calls open_popup without asking admit_popup, so a test can open a popup whatever the admission
  // rules say.
  auto target = opener.open_popup(features);
  if (!target) {
    ADD_FAILURE() << target.error_text();
    std::abort();
  }
  popup.target = std::move(*target);
  EXPECT_EQ(harness.backend->find_window(popup.target.label), nullptr)
      << "in the registry before its web view";
  EXPECT_TRUE(popup.target.attach(std::make_unique<FakeHost>(popup.closed)));
  popup.window = dynamic_cast<Win32WebWindow*>(harness.backend->find_window(popup.target.label));
  EXPECT_NE(popup.window, nullptr);
  return popup;
}

// Sends one title request, a JSON header line followed by an empty JSON body, as if from `page`.
// The responder writes to a local by reference, so the answer has to come before on_message
// returns; otherwise the result is empty. The refusals expected below start with 2, the value of
// `e` in the header.
std::string call(WebViewEvents& events, std::string_view page) {
  InboundMessage message;
  message.text = R"({"k":")" + std::string(run_key) +
                 R"(","c":"plugin:window|title","s":1,"e":2,"h":{}})" + "\n{}";
  message.page_url = page;
  std::string reply;
  events.on_message(std::move(message), [&](std::string text) { reply = std::move(text); });
  return reply;
}

TEST(Win32Popup, OpensOverItsOpenerAtTheAskedSizeUnderALabelWithoutGrants) {
  Handler handler([] {});
  Harness harness(handler);
  auto first = open_test_popup(harness, harness.main_events, {640, 480, std::string(panel)});
  auto second = open_test_popup(harness, harness.main_events);
  ASSERT_TRUE(first.target.label.starts_with("popup-"));
  // Only the step between labels is fixed, not where the count starts: substr(6) drops "popup-",
  // so after popup-4 the next must be popup-5.
  EXPECT_EQ(second.target.label,
            "popup-" + std::to_string(std::stoi(first.target.label.substr(6)) + 1));

  HWND hwnd = first.window->hwnd();
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), harness.main->hwnd());
  EXPECT_TRUE(first.window->flags().visible);
  const UINT dpi = GetDpiForWindow(hwnd);
  // The asked size is in device-independent units and applies to the client area: at 144 dpi, 640
  // by 480 becomes 960 by 720 pixels.
  EXPECT_EQ(first.window->geometry().inner.size,
            (PhysicalSize{static_cast<std::uint32_t>(dips_to_pixels(640, dpi)),
                          static_cast<std::uint32_t>(dips_to_pixels(480, dpi))}));
  // The second popup asked for no size and gets 800 by 600.
  EXPECT_EQ(second.window->geometry().inner.size,
            (PhysicalSize{static_cast<std::uint32_t>(dips_to_pixels(800, dpi)),
                          static_cast<std::uint32_t>(dips_to_pixels(600, dpi))}));
  // Over its opener: the centres meet.
  RECT popup_rect{};
  RECT opener_rect{};
  GetWindowRect(hwnd, &popup_rect);
  GetWindowRect(harness.main->hwnd(), &opener_rect);
  // The sum of two opposite edges is twice the centre, so a tolerance of 2 allows the centres to
  // be one pixel apart, as rounding may leave them.
  EXPECT_NEAR(popup_rect.left + popup_rect.right, opener_rect.left + opener_rect.right, 2);
  EXPECT_NEAR(popup_rect.top + popup_rect.bottom, opener_rect.top + opener_rect.bottom, 2);
  // It shrinks no further than its minimum.
  SetWindowPos(hwnd, nullptr, 0, 0, 20, 20, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(hwnd, &client);
  // A client rectangle starts at 0, 0, so its right and bottom are its width and height.
  EXPECT_EQ(client.right, dips_to_pixels(200, dpi));
  EXPECT_EQ(client.bottom, dips_to_pixels(150, dpi));

  // The page's title, or the program's while it has none.
  EXPECT_EQ(first.window->title(), "Kestor");
  first.target.events.on_title_changed("Report – March");
  EXPECT_EQ(first.window->title(), "Report – March");
  first.target.events.on_title_changed("");
  EXPECT_EQ(first.window->title(), "Kestor");
  EXPECT_EQ(first.window->url(), "about:blank");
  // Its page's downloads have a side of their own: the save dialog over the
  // popup, and rows in it.
  EXPECT_NE(first.target.events.downloads, nullptr);

  // A call from the panel's page in the main window passes the permission
  // table (this dispatcher has no families, so it is not found); the same
  // call from the popup's page is refused by it.
  EXPECT_EQ(call(harness.main_events, panel), "2 \"plugin window not found\"");
  // Key, command and page address are the same as in the call before; only the window's label
  // differs, so the refusal comes from the label having no grant.
  EXPECT_EQ(call(first.target.events, panel),
            "2 \"Command plugin:window|title not allowed by ACL\"");
  harness.main->destroy();
}

TEST(Win32Popup, OpensForThePanelsTopDocumentOnTheUsersActionAFewAtATime) {
  using enum PopupWindowPolicy::Asker;
  Handler handler([] {});
  Harness harness(handler);
  const auto admits = [](WebViewEvents& events, PopupWindowPolicy::Asker asker, const char* url,
                         bool user) {
    // admit_popup returns the reason for a refusal, so an empty optional means the popup is
    // admitted.
    return !events.admit_popup(PopupAsker{asker, url}, user);
  };
  const std::string on_panel(panel);
  EXPECT_TRUE(admits(harness.main_events, top, on_panel.c_str(), true));
  // Each of these three changes one thing in the admitted request above: the frame, the user's
  // action or the address.
  EXPECT_FALSE(admits(harness.main_events, frame, on_panel.c_str(), true));
  EXPECT_FALSE(admits(harness.main_events, top, on_panel.c_str(), false));
  EXPECT_FALSE(admits(harness.main_events, top, "https://other.kestor.test/", true));
  // The main window's popup asks from its blank document, which is the
  // panel's; that popup's popup opens none.
  auto first = open_test_popup(harness, harness.main_events, {{}, {}, on_panel});
  EXPECT_TRUE(admits(first.target.events, top, "about:blank", true));
  auto inner = open_test_popup(harness, first.target.events, {{}, {}, "about:blank"});
  // Only two popups are open here, so this refusal is due to the nesting and not to the limit of
  // three checked next.
  EXPECT_FALSE(admits(inner.target.events, top, "about:blank", true));
  // Three open: no fourth, until one closes.
  auto third = open_test_popup(harness, harness.main_events, {{}, {}, on_panel});
  EXPECT_FALSE(admits(harness.main_events, top, on_panel.c_str(), true));
  testing::internal::CaptureStderr();
  // Repeated refusals must not flood the log. The bound also accepts no line at all, since the
  // refusals before the capture may already have used it up.
  for (int i = 0; i < 50; ++i) admits(harness.main_events, top, on_panel.c_str(), true);
  const auto lines = testing::internal::GetCapturedStderr();
  EXPECT_LE(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  // Closing the innermost popup takes no other with it, so exactly one place becomes free.
  inner.window->destroy();
  EXPECT_TRUE(admits(harness.main_events, top, on_panel.c_str(), true));
  harness.main->destroy();
}

TEST(Win32Popup, ItsTitleNamesTheSiteOfItsContentWhenThatIsNotThePanel) {
  Handler handler([] {});
  Harness harness(handler);
  auto own = open_test_popup(harness, harness.main_events, {{}, {}, std::string(panel)});
  auto other =
      open_test_popup(harness, harness.main_events, {{}, {}, "https://other.kestor.test/x"});
  EXPECT_EQ(own.window->title(), "Kestor");
  EXPECT_EQ(other.window->title(), "other.kestor.test \u2014 Kestor");
  other.target.events.on_title_changed("Session expired");
  // A title set by the page replaces only the part after the dash; the site stays in front.
  EXPECT_EQ(other.window->title(), "other.kestor.test \u2014 Session expired");
  own.target.events.on_title_changed("Report");
  EXPECT_EQ(own.window->title(), "Report");
  harness.main->destroy();
}

TEST(Win32Popup, ShowsOnlyWhatItsOpenerWritesAndTurnsClicksIntoRequests) {
  Handler handler([] {});
  Harness harness(handler);
  auto popup = open_test_popup(harness, harness.main_events);
  const auto& label = popup.target.label;
  struct Case {
    const char* target;
    Navigation::Frame frame;
    bool user;
    bool allowed;
    std::string asked;
    std::string line;
  };
  // In order: the blank document is allowed without asking the handler; a script's move of the top
  // document is refused with a line; the same by the user's click is refused too, but becomes a
  // window request; a navigation in an unknown frame is left to the handler.
  const Case cases[] = {
      {"about:blank", Navigation::Frame::top, false, true, "", ""},
      {"https://elsewhere.test/", Navigation::Frame::top, false, false, "",
       "kestor: refused a navigation of window " + label +
           " to https://elsewhere.test/: a popup shows only what its opener writes into it\n"},
      {"https://example.test/help", Navigation::Frame::top, true, false,
       label + " asks for a window for https://example.test/help", ""},
      {"https://example.test/frame", Navigation::Frame::unknown, false, true,
       label + " navigates to https://example.test/frame", ""},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so an entry left by the one before cannot pass for this one's.
    handler.asked.clear();
    Navigation navigation;
    navigation.target = c.target;
    navigation.frame = c.frame;
    navigation.user_gesture = c.user;
    testing::internal::CaptureStderr();
    EXPECT_EQ(popup.target.events.on_navigation(navigation), c.allowed) << c.target;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.target;
    EXPECT_EQ(handler.asked,
              c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked})
        << c.target;
  }
  harness.main->destroy();
}

TEST(Win32Popup, ClosesWithItsPageAloneAndGoesWithItsOpener) {
  // Declared outside the handler because the timers use them after on_ready has returned.
  Popup first;
  Popup second;
  Popup third;
  HWND first_hwnd = nullptr;
  HWND third_hwnd = nullptr;
  bool first_gone_alone = false;
  bool second_gone_alone = false;
  // Starts as true, the failing value, so the check at the end also fails if the attach is never
  // tried.
  bool late_attach = true;
  // Empty while the handler is built, since each needs the other. The callback dereferences it
  // only once run() has started, after it is filled.
  std::unique_ptr<Harness> harness;
  Handler handler([&] {
    Backend& backend = *harness->backend;
    // A watchdog: if the windows never all close, the loop ends after 20 seconds with 99 and the
    // check for 0 fails instead of hanging.
    backend.dispatch_after(std::chrono::seconds(20), [&backend] { backend.quit(99); });
    first = open_test_popup(*harness, harness->main_events);
    second = open_test_popup(*harness, harness->main_events);
    first_hwnd = first.window->hwnd();
    // The page's window.close().
    first.target.events.on_close_requested();
    // Looks only after the loop has had time to run, so the window need not be gone when
    // on_close_requested returns.
    backend.dispatch_after(std::chrono::milliseconds(50), [&] {
      first_gone_alone = backend.find_window(first.target.label) == nullptr &&
                         !IsWindow(first_hwnd) && *first.closed &&
                         backend.find_window(second.target.label) != nullptr &&
                         backend.find_window("main") != nullptr;
      // A web view made after its window went finds none.
      late_attach = first.target.attach(std::make_unique<FakeHost>(std::make_shared<bool>()));
      // The user closes the second popup.
      PostMessageW(second.window->hwnd(), WM_CLOSE, 0, 0);
      backend.dispatch_after(std::chrono::milliseconds(50), [&] {
        second_gone_alone = backend.find_window(second.target.label) == nullptr && *second.closed &&
                            backend.find_window("main") != nullptr;
        // A popup of a popup, then the main window goes: all go, and the
        // program ends as with its last window.
        auto* main = backend.find_window("main");
        third = open_test_popup(*harness, harness->main_events);
        auto inner = open_test_popup(*harness, third.target.events);
        // Holds the inner popup's window, not the third's, so the check after the loop covers a
        // popup two levels below the main window.
        third_hwnd = inner.window->hwnd();
        main->destroy();
      });
    });
  });
  harness = std::make_unique<Harness>(handler);
  EXPECT_EQ(harness->backend->run(handler), 0);
  EXPECT_TRUE(first_gone_alone);
  EXPECT_FALSE(late_attach);
  EXPECT_TRUE(second_gone_alone);
  // The third popup is checked by its host's flag, the inner one by its window handle, and the
  // registry for anything left over.
  EXPECT_TRUE(*third.closed);
  EXPECT_FALSE(IsWindow(third_hwnd));
  EXPECT_TRUE(harness->backend->registry().empty());
}

}  // namespace
}  // namespace kestor::win32
