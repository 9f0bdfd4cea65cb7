// SPDX-License-Identifier: MIT
// The Win32 backend's message loop and windows, with real windows on a
// display (under wine and Xvfb) and a fake web view.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/engine/window_observer.hpp"
#include "shell/win32/win32_backend.hpp"
#include "shell/win32/window_geometry.hpp"

namespace kestor::win32 {
namespace {

constexpr std::string_view panel = "https://panel.kestor.test/panel";

// What the window asked of its web view.
struct HostLog {
  // The callbacks the window handed to its web view. Tests call them to play the part of the
  // engine.
  WebViewEvents events;
  std::string created_url;
  RECT bounds{};
  std::vector<std::string> loads;
  int reloads = 0;
  bool closed = false;
};

// The window receives this host as a unique_ptr, so everything worth checking goes into the shared
// log. A test can then still read `closed` after the host is gone.
class FakeHost final : public WebViewHost {
 public:
  explicit FakeHost(std::shared_ptr<HostLog> log) : m_log(std::move(log)) {}
  // Empty, so an address that a window reports cannot have come from here.
  std::string url() const override { return {}; }
  void evaluate_script(std::string) override {}
  void load_url(std::string url) override { m_log->loads.push_back(std::move(url)); }
  void reload() override { ++m_log->reloads; }
  void set_bounds(const RECT& bounds) override { m_log->bounds = bounds; }
  void set_visible(bool) override {}
  void focus() override {}
  // Never anything but responsive, so a `gone` state seen by a test comes from an on_process_state
  // event.
  WebProcessState process_state() const override { return WebProcessState::responsive; }
  Result<void> toggle_devtools() override { return {}; }
  void close() override { m_log->closed = true; }

 private:
  std::shared_ptr<HostLog> m_log;
};

struct Harness {
  std::shared_ptr<HostLog> host = std::make_shared<HostLog>();
  std::unique_ptr<Backend> backend;

  // The arguments choose where window creation fails: at the probe when `runtime` is false, in the
  // factory when `webview_error` is not empty. By default neither fails. Both lambdas capture by
  // value, so they hold no reference to the harness.
  explicit Harness(bool runtime = true, std::string webview_error = {}) {
    backend = make_win32_backend(
        [log = host, webview_error](HWND, const manifest::WindowConfig&, const WebViewSetup& setup,
                                    WebViewEvents events) -> Result<std::unique_ptr<WebViewHost>> {
          // Returns before the log is touched, so a failed creation leaves no events or address in
          // it.
          if (!webview_error.empty()) return make_error(webview_error);
          log->events = std::move(events);
          log->created_url = setup.url;
          return std::unique_ptr<WebViewHost>(std::make_unique<FakeHost>(log));
        },
        [runtime] {
          EngineProbe probe;
          probe.engine_name = "WebView2";
          probe.available = runtime;
          if (!runtime) probe.detail = "none here";
          return probe;
        });
    const auto loop = backend->create_event_loop();
    // EXPECT rather than ASSERT, because the fatal macros return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(loop.ok()) << (loop.ok() ? "" : loop.error_text());
  }
};

// The sizes are in DIPs. The geometry test repeats these numbers, so change them together.
manifest::WindowConfig main_record() {
  manifest::WindowConfig config;
  config.label = "main";
  config.title = "Kestor";
  config.width = 1280;
  config.height = 800;
  config.min_width = 900;
  config.min_height = 600;
  config.center = true;
  return config;
}

WebViewSetup panel_setup() {
  WebViewSetup setup;
  setup.url = panel;
  return setup;
}

// Runs the test's steps in on_ready; records the calls from pages.
class Handler final : public LoopHandler {
 public:
  explicit Handler(std::function<void()> ready) : m_ready(std::move(ready)) {}
  void on_ready() override { m_ready(); }
  void on_message(Window& window, InboundMessage message, Responder respond) override {
    // The label is copied into a string, so the record stays valid after the window is destroyed.
    messages.push_back({std::string(window.label()), std::move(message)});
    // Answers before returning, so a test can check the reply right after on_message without
    // running the loop. The inner quotes are part of the reply, which is a JSON string.
    respond("\"ok\"");
  }
  bool on_navigation(Window&, const Navigation&) override { return true; }

  std::vector<std::pair<std::string, InboundMessage>> messages;

 private:
  std::function<void()> m_ready;
};

class Observer final : public WindowObserver {
 public:
  void on_page_committed(Window&, std::string_view address) override {
    committed.emplace_back(address);
  }
  void on_window_event(Window&, const WindowEvent& event) override { events.push_back(event); }
  // Returning true lets the window be destroyed, false keeps it. The request is counted before the
  // throw, and `throw_on_close` takes effect whatever `keep` says.
  bool on_close_requested(Window&) override {
    ++close_requests;
    if (throw_on_close) throw std::runtime_error("the observer failed");
    return !keep;
  }

  std::vector<std::string> committed;
  std::vector<WindowEvent> events;
  int close_requests = 0;
  bool keep = false;
  bool throw_on_close = false;
};

// Returns a reference, so it cannot use ASSERT, which needs a void function. Without a window
// there is nothing to return, hence the recorded failure and the abort. The reference must not be
// used after destroy().
Win32WebWindow& open_main(Harness& harness, Handler& handler,
                          const manifest::WindowConfig& config = main_record()) {
  auto window = harness.backend->create_window(config, panel_setup(), handler);
  if (!window) {
    ADD_FAILURE() << window.error_text();
    std::abort();
  }
  // A cast to a reference throws std::bad_cast when the window is of another type, so there is no
  // null to check.
  return dynamic_cast<Win32WebWindow&>(**window);
}

// Ends a loop that would otherwise hang, with a code no test expects.
void watchdog(Backend& backend) {
  backend.dispatch_after(std::chrono::seconds(20), [&backend] { backend.quit(99); });
}

TEST(Win32Window, OpensAtTheRecordSizeInDipsCentredAndKeepsItsMinimum) {
  Harness harness;
  Observer observer;
  harness.backend->registry().observe(observer);
  Handler handler([] {});
  auto& window = open_main(harness, handler);
  HWND hwnd = window.hwnd();
  // The window's own DPI, so the expected pixel sizes hold whatever scale the display uses.
  const UINT dpi = GetDpiForWindow(hwnd);

  EXPECT_EQ(harness.host->created_url, panel);
  EXPECT_EQ(window.title(), "Kestor");
  EXPECT_TRUE(window.flags().visible);
  EXPECT_TRUE(window.flags().resizable);
  const auto geometry = window.geometry();
  EXPECT_EQ(geometry.inner.size,
            (PhysicalSize{static_cast<std::uint32_t>(dips_to_pixels(1280, dpi)),
                          static_cast<std::uint32_t>(dips_to_pixels(800, dpi))}));
  EXPECT_DOUBLE_EQ(geometry.scale_factor, dpi / 96.0);
  // The web view has the whole client area while no notice is shown.
  EXPECT_EQ(geometry.webview, (PhysicalRect{{0, 0}, geometry.inner.size}));
  EXPECT_EQ(harness.host->bounds.right, dips_to_pixels(1280, dpi));
  EXPECT_EQ(harness.host->bounds.bottom, dips_to_pixels(800, dpi));

  // Centred on the work area of its monitor.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  // The margins on both sides must match. One pixel of difference is allowed because an odd
  // remainder cannot be halved: 5 spare pixels split into 2 and 3.
  EXPECT_NEAR(outer.left - monitor.rcWork.left, monitor.rcWork.right - outer.right, 1);
  EXPECT_NEAR(outer.top - monitor.rcWork.top, monitor.rcWork.bottom - outer.bottom, 1);

  // Shrunk far below its minimum, it keeps 900x600 DIPs of client area,
  // and the pages hear the size it got.
  SetWindowPos(hwnd, nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  // SetWindowPos sends its messages straight to the window procedure of a window on the calling
  // thread. The new size and its event are therefore in place here, although no loop is running.
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, dips_to_pixels(900, dpi));
  EXPECT_EQ(client.bottom, dips_to_pixels(600, dpi));
  // Has to stop the test when it fails, because back() on an empty vector is undefined.
  ASSERT_FALSE(observer.events.empty());
  EXPECT_EQ(observer.events.back(),
            WindowEvent::resized({static_cast<std::uint32_t>(client.right),
                                  static_cast<std::uint32_t>(client.bottom)}));
  window.destroy();
}

TEST(Win32Window, CreationFailsWithoutARuntimeOrWebViewAndLeavesNoWindow) {
  struct Case {
    bool runtime;
    std::string webview_error;
    std::string expected;
  };
  // In the first case the factory would succeed, so the error has to come from the probe, with its
  // detail appended. In the second the probe passes and the factory's own text must come through
  // unchanged.
  const Case cases[] = {
      {false, "", "the WebView2 runtime is not available: none here"},
      {true, "the environment could not be created", "the environment could not be created"},
  };
  for (const auto& c : cases) {
    Harness harness(c.runtime, c.webview_error);
    Handler handler([] {});
    auto window = harness.backend->create_window(main_record(), panel_setup(), handler);
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.error_text(), c.expected);
    EXPECT_TRUE(harness.backend->registry().empty());
    // The factory is passed a window handle, so a window may already exist when the second case
    // fails. FindWindowW searches the top-level windows of the whole desktop, so one left by
    // another process would be found as well.
    EXPECT_EQ(FindWindowW(L"KestorWindow", nullptr), nullptr);
  }
}

TEST(Win32Loop, DispatchFromAnyThreadRunsInOrderOnTheUiThreadAndTimersLater) {
  Harness harness;
  Backend& backend = *harness.backend;
  const auto ui_thread = std::this_thread::get_id();
  constexpr int count = 2000;
  std::vector<int> order;
  std::vector<std::string> timeline;
  // Atomic because a task run on the wrong thread would write it there. `order`, `timeline` and
  // `done` are plain, relying on the very rule under test: tasks run one at a time on the UI
  // thread.
  std::atomic<bool> off_thread{false};
  std::thread worker;
  // The loop ends once the timer and the worker's last task have run.
  int done = 0;
  const auto finish = [&] {
    // Two things have to finish, in either order: the timer and the worker's last task. Quitting
    // after the first could leave the other unrun.
    if (++done == 2) backend.quit(0);
  };
  Handler handler([&] {
    watchdog(backend);
    backend.dispatch_after(std::chrono::milliseconds(30), [&] {
      timeline.push_back("timer");
      finish();
    });
    // Queued after the timer was set but due at once, so it must come first in the timeline.
    backend.dispatch([&] { timeline.push_back("dispatched after the timer was set"); });
    worker = std::thread([&] {
      for (int i = 0; i < count; ++i)
        backend.dispatch([&, i] {
          if (std::this_thread::get_id() != ui_thread) off_thread = true;
          order.push_back(i);
          if (i == count - 1) finish();
        });
    });
  });
  // run() returns the code given to quit(), so 99 here means the watchdog ended the loop. A fatal
  // check must not stand before the join: returning early would destroy a joinable std::thread,
  // which terminates the process.
  EXPECT_EQ(backend.run(handler), 0);
  // The UI thread can run the last task and quit while the worker is still returning from its
  // dispatch call.
  worker.join();
  EXPECT_FALSE(off_thread);
  ASSERT_EQ(order.size(), std::size_t{count});
  for (int i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
  EXPECT_EQ(timeline, (std::vector<std::string>{"dispatched after the timer was set", "timer"}));
}

TEST(Win32Loop, CloseDestroysTheWindowUnlessTheRegistryKeepsIt) {
  for (const bool keep : {false, true}) {
    Harness harness;
    Observer observer;
    observer.keep = keep;
    harness.backend->registry().observe(observer);
    Backend& backend = *harness.backend;
    HWND hwnd = nullptr;
    // Stays false if the loop ends with the window before the delayed check runs, which is also
    // the value expected when `keep` is false.
    bool alive_after_close = false;
    Handler handler([&] {
      watchdog(backend);
      hwnd = open_main(harness, handler).hwnd();
      // Posted, not sent, so the close is handled by the running loop once on_ready has returned.
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
      // Runs once the close has been handled.
      backend.dispatch_after(std::chrono::milliseconds(50), [&] {
        alive_after_close = IsWindow(hwnd) != FALSE;
        // A kept window is destroyed here. Nothing in this test calls quit(0): run() is expected
        // to return 0 once its only window is gone.
        if (auto* window = backend.find_window("main")) window->destroy();
      });
    });
    EXPECT_EQ(backend.run(handler), 0) << "keep " << keep;
    EXPECT_EQ(observer.close_requests, 1);
    EXPECT_EQ(alive_after_close, keep);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(harness.host->closed);
    EXPECT_TRUE(backend.registry().empty());
  }
}

TEST(Win32Window, PageCallsCarryTheCommittedAddressAndTheLabel) {
  Harness harness;
  Observer observer;
  harness.backend->registry().observe(observer);
  Handler handler([] {});
  auto& window = open_main(harness, handler);
  auto& events = harness.host->events;
  events.on_page_committed(std::string(panel));
  std::string reply;
  InboundMessage message;
  message.text = "call";
  // This message carries no page address and no labels. The window has to fill them in from the
  // last committed page and its own label, as the checks on messages[0] show.
  events.on_message(std::move(message), [&](std::string text) { reply = std::move(text); });
  // The engine's report of the sending document, where it gives one, wins
  // over the address committed last.
  InboundMessage late;
  late.text = "late";
  late.page_url = "https://elsewhere.example/";
  events.on_message(std::move(late), [](std::string) {});

  EXPECT_EQ(observer.committed, std::vector<std::string>{std::string(panel)});
  EXPECT_EQ(window.url(), panel);
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(handler.messages.size(), 2u);
  EXPECT_EQ(handler.messages[1].second.page_url, "https://elsewhere.example/");
  const auto& [label, received] = handler.messages[0];
  EXPECT_EQ(label, "main");
  EXPECT_EQ(received.text, "call");
  EXPECT_EQ(received.page_url, panel);
  EXPECT_EQ(received.window_label, "main");
  EXPECT_EQ(received.webview_label, "main");
  EXPECT_EQ(reply, "\"ok\"");
  window.destroy();
}

// Finds the first child window whose whole text equals `text`, or null. It does not look at the
// window class, so a label with the same text would match too. Texts are cut at 63 characters, so
// a longer `text` is never found.
HWND find_button(HWND parent, const wchar_t* text) {
  struct Search {
    const wchar_t* text;
    HWND found = nullptr;
  } search{text};
  // The callback has to be a plain function pointer, so the lambda captures nothing and gets
  // `search` through the LPARAM. The call returns only when the enumeration is over, so a pointer
  // to a local is enough.
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        wchar_t buffer[64]{};
        GetWindowTextW(child, buffer, 64);
        if (std::wstring_view(buffer) != search->text) return TRUE;
        search->found = child;
        // FALSE stops the enumeration at the first match.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(Win32Window, NoticesStackAboveTheWebViewAndTheirButtonsRunTheirActions) {
  Harness harness;
  Handler handler([] {});
  auto& window = open_main(harness, handler);
  // The top edge of the web view equals the total height of the notices above it.
  const auto top = [&] { return window.geometry().webview.position.y; };
  int first_runs = 0;
  window.show_notice({"first", NoticeKind::info, "One", {{"Go & see", [&] { ++first_runs; }}}});
  // The height of one notice is measured, not assumed, and serves as the unit for the checks
  // below.
  const int one = top();
  EXPECT_GT(one, 0);
  EXPECT_EQ(harness.host->bounds.top, one);
  window.show_notice({"second", NoticeKind::warning, "Two", {}});
  EXPECT_EQ(top(), 2 * one);
  // Shown again: replaced in place, not stacked once more.
  window.show_notice(
      {"first", NoticeKind::error, "One again", {{"Again", [&] { first_runs += 10; }}}});
  EXPECT_EQ(top(), 2 * one);
  // A single & in a Win32 button's text marks the access key, so a literal one is written twice.
  // The doubled form is the one to look for; the text as passed to show_notice would not be found
  // even if the old button were still there.
  EXPECT_EQ(find_button(window.hwnd(), L"Go && see"), nullptr);
  HWND again = find_button(window.hwnd(), L"Again");
  ASSERT_NE(again, nullptr);
  // SendMessageW returns after the click has been handled, so the action has already run.
  SendMessageW(again, BM_CLICK, 0, 0);
  // Exactly 10 means that only the replacement's action ran; the replaced one would have added 1.
  EXPECT_EQ(first_runs, 10);
  window.hide_notice("first");
  // Hiding a notice that is not shown must change nothing: one notice's height remains afterwards.
  window.hide_notice("not shown");
  EXPECT_EQ(top(), one);
  window.hide_notice("second");
  EXPECT_EQ(top(), 0);
  window.destroy();
}

TEST(Win32Window, AnEndedPageReloadsOnceThenWaitsForTheUsersReload) {
  Harness harness;
  Handler handler([] {});
  auto& window = open_main(harness, handler);
  // Refers to the log's own field, which open_main filled, so it is usable only after the window
  // has been created.
  auto& events = harness.host->events;
  events.on_page_committed(std::string(panel));
  events.on_process_state(WebProcessState::gone, "crashed", WebProcessEnd::crashed);
  EXPECT_EQ(harness.host->reloads, 1);
  // The automatic reload has been asked for, but the state stays `gone` until a page is committed.
  EXPECT_EQ(window.web_process_state(), WebProcessState::gone);
  events.on_page_committed(std::string(panel));
  EXPECT_EQ(window.web_process_state(), WebProcessState::responsive);
  events.on_process_state(WebProcessState::gone, "crashed", WebProcessEnd::crashed);
  // Still 1: the commit in between made the page responsive again but did not allow a second
  // automatic reload. A notice with a Reload button appears instead.
  EXPECT_EQ(harness.host->reloads, 1);
  HWND reload = find_button(window.hwnd(), L"Reload");
  ASSERT_NE(reload, nullptr);
  EXPECT_GT(window.geometry().webview.position.y, 0);
  SendMessageW(reload, BM_CLICK, 0, 0);
  // The button loads the committed address anew through load_url and does not call reload(), so it
  // shows up in `loads` while `reloads` stays at 1.
  EXPECT_EQ(harness.host->loads, std::vector<std::string>{std::string(panel)});
  EXPECT_EQ(window.geometry().webview.position.y, 0);
  window.destroy();
}

// The texts of `parent`'s child windows, in their order.
std::vector<std::wstring> child_texts(HWND parent) {
  std::vector<std::wstring> texts;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t buffer[256]{};
        GetWindowTextW(child, buffer, 256);
        reinterpret_cast<std::vector<std::wstring>*>(data)->emplace_back(buffer);
        // TRUE continues the enumeration, so every child is collected, including those with an
        // empty text.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

TEST(Win32Window, APageThatRanOutOfMemoryIsNotReloadedByItself) {
  Harness harness;
  Handler handler([] {});
  auto& window = open_main(harness, handler);
  auto& events = harness.host->events;
  events.on_page_committed(std::string(panel));
  events.on_process_state(WebProcessState::gone, "the page's render process ran out of memory",
                          WebProcessEnd::out_of_memory);
  // Unlike a crash, not even the first end leads to an automatic reload; the notice with its
  // button comes at once.
  EXPECT_EQ(harness.host->reloads, 0);
  const auto texts = child_texts(window.hwnd());
  // The expected sentence is worded differently from the detail passed with the event, so the
  // notice does not simply repeat that detail.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      L"The panel stopped working: its web content process ran out of memory."),
            texts.end());
  HWND reload = find_button(window.hwnd(), L"Reload");
  ASSERT_NE(reload, nullptr);
  SendMessageW(reload, BM_CLICK, 0, 0);
  EXPECT_EQ(harness.host->loads, std::vector<std::string>{std::string(panel)});
  window.destroy();
}

TEST(Win32LoopDeathTest, AnErrorInAWindowProcedureEndsTheProcessAfterTheMessage) {
  // In this style the child process starts the test binary afresh and runs only this test up to
  // the statement, so it does not inherit threads from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Harness harness;
        Observer observer;
        observer.throw_on_close = true;
        harness.backend->registry().observe(observer);
        Backend& backend = *harness.backend;
        Handler handler([&] {
          // If the watchdog ended the loop, run() would return and the statement would finish
          // without exiting, which EXPECT_EXIT reports as a failure.
          watchdog(backend);
          // The close is handled inside the loop, so the observer's exception is thrown while the
          // window procedure is running. The process must then end with code 101 and print the
          // exception's text to stderr.
          PostMessageW(open_main(harness, handler).hwnd(), WM_CLOSE, 0, 0);
        });
        backend.run(handler);
      },
      testing::ExitedWithCode(101),
      "fatal error in thread 'main'.*unexpected error in an event handler: the observer failed");
}

}  // namespace
}  // namespace kestor::win32
