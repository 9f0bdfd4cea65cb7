// SPDX-License-Identifier: MIT
// A window's find bar (shell/win32/find_strip.cpp) in a real window on a
// display (under wine and Xvfb) with a fake web view: Ctrl+F as the engine
// offers it, typing and keys as real input through the message loop, the
// count the engine tells, and Escape.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/find_strip.hpp"
#include "shell/win32/win32_backend.hpp"

namespace kestor::win32 {
namespace {

// Runs a real window with its find bar against a fake web view that records what it is asked. The
// factory in make_backend stores the window's events in the shared HostLog, and FakeHost writes
// searches, steps, focus calls and bounds to the same log. The test plays the engine by calling
// those events, and the user by sending key input. As keys arrive only while messages are pumped,
// the first test is a list of steps that run_steps plays inside the running loop, each waiting for
// its effect. The second needs no loop and calls the window directly.
struct HostLog {
  WebViewEvents events;
  // Set to false before the window opens to act as a runtime without find in page.
  bool can_find = true;
  std::vector<std::string> finds;
  int next = 0;
  int previous = 0;
  int stops = 0;
  int focus = 0;
  RECT bounds{};
};

class FakeHost final : public WebViewHost {
 public:
  explicit FakeHost(std::shared_ptr<HostLog> log) : m_log(std::move(log)) {}
  std::string url() const override { return {}; }
  void evaluate_script(std::string) override {}
  void load_url(std::string) override {}
  void reload() override {}
  void set_bounds(const RECT& bounds) override { m_log->bounds = bounds; }
  void set_visible(bool) override {}
  // Counted, so a test can see the keyboard handed back to the page.
  void focus() override { ++m_log->focus; }
  WebProcessState process_state() const override { return WebProcessState::responsive; }
  Result<void> toggle_devtools() override { return {}; }
  void close() override {}
  bool can_find() override { return m_log->can_find; }
  void find(std::string text) override { m_log->finds.push_back(std::move(text)); }
  void find_next() override { ++m_log->next; }
  void find_previous() override { ++m_log->previous; }
  void stop_find() override { ++m_log->stops; }

 private:
  std::shared_ptr<HostLog> m_log;
};

class Handler final : public LoopHandler {
 public:
  explicit Handler(std::function<void()> ready) : m_ready(std::move(ready)) {}
  // Called from inside backend->run(), so whatever the test passes in runs with the loop alive.
  void on_ready() override { m_ready(); }
  void on_message(Window&, InboundMessage, Responder) override {}
  bool on_navigation(Window&, const Navigation&) override { return true; }

 private:
  std::function<void()> m_ready;
};

std::unique_ptr<Backend> make_backend(const std::shared_ptr<HostLog>& log) {
  auto backend = make_win32_backend(
      [log](HWND, const manifest::WindowConfig&, const WebViewSetup&,
            WebViewEvents events) -> Result<std::unique_ptr<WebViewHost>> {
        log->events = std::move(events);
        return std::unique_ptr<WebViewHost>(std::make_unique<FakeHost>(log));
      },
      [] {
        EngineProbe probe;
        probe.available = true;
        return probe;
      });
  // EXPECT and not ASSERT, since ASSERT returns without a value and this function must return the
  // backend.
  EXPECT_TRUE(backend->create_event_loop().ok());
  return backend;
}

Win32WebWindow& open_main(Backend& backend, Handler& handler) {
  manifest::WindowConfig config;
  config.label = "main";
  config.title = "Kestor";
  config.width = 800;
  config.height = 600;
  WebViewSetup setup;
  setup.url = "https://panel.kestor.test/panel";
  auto window = backend.create_window(config, setup, handler);
  if (!window) {
    ADD_FAILURE() << window.error_text();
    // There is no window to return a reference to, so the failure is recorded and the program
    // ends.
    std::abort();
  }
  return dynamic_cast<Win32WebWindow&>(**window);
}

// Ctrl+F pressed in the page, as the web view's glue tells the window.
bool ctrl_f_from_page(HostLog& log) {
  // An unset callback gives false instead of a throw. Otherwise the result is the window's own
  // answer, whether it took the key.
  return log.events.on_find_key && log.events.on_find_key();
}

std::wstring text_of(HWND window) {
  wchar_t text[128]{};
  GetWindowTextW(window, text, 128);
  return text;
}

// Real key presses, through the system's input queue.
void send_keys(const std::vector<std::pair<WORD, bool>>& presses) {
  // Each pair is a key and whether it goes up. The order is kept, so a modifier holds for the keys
  // between its press and its release.
  std::vector<INPUT> inputs;
  for (const auto& [key, up] : presses) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  }
  // The input goes to whichever window has the keyboard, so the test window must be in the
  // foreground with its focus set beforehand.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void tap(std::vector<std::pair<WORD, bool>>& presses, WORD key) {
  presses.emplace_back(key, false);
  presses.emplace_back(key, true);
}

// Steps for the running loop: each acts, then the loop goes on until its
// condition holds (a watchdog ends a loop that waits in vain).
struct Step {
  std::function<void()> act;
  std::function<bool()> done;
};

// Plays the step at index, polls until it is done and then calls itself for the next; after the
// last it quits the loop with 0. The callbacks hold backend and stuck by reference, so both must
// outlive the loop.
void run_steps(Backend& backend, std::shared_ptr<std::vector<Step>> steps, std::size_t index,
               std::string& stuck) {
  if (index == steps->size()) {
    backend.quit(0);
    return;
  }
  (*steps)[index].act();
  // The function captures the pointer to itself, which keeps it alive between polls after
  // run_steps has returned. Clearing it once the step is done breaks that cycle, which would
  // otherwise never be freed.
  std::shared_ptr<std::function<void()>> poll = std::make_shared<std::function<void()>>();
  *poll = [&backend, steps, index, &stuck, poll] {
    // Checked right after the act as well, so a step whose effect is immediate costs no delay.
    if ((*steps)[index].done()) {
      run_steps(backend, steps, index + 1, stuck);
      *poll = nullptr;
      return;
    }
    // Counted from 1, so index 1 reads "step 2". It is written whenever a step has to wait and not
    // cleared later, so it means something only when the run fails.
    stuck = "step " + std::to_string(index + 1);
    // Going back to the loop for 10 ms lets it deliver the input the step waits for; a blocking
    // wait here would hold it up.
    backend.dispatch_after(std::chrono::milliseconds(10), [poll] {
      if (*poll) (*poll)();
    });
  };
  (*poll)();
}

TEST(Win32FindBar, CtrlFOpensItTypingSearchesKeysStepAndEscapeGivesThePageItsRoomBack) {
  auto log = std::make_shared<HostLog>();
  auto backend = make_backend(log);
  HWND main = nullptr;
  HWND bar = nullptr;
  HWND edit = nullptr;
  // This and the starting values below are ones the final checks reject, so a step that never ran
  // cannot pass: -1 is not 0, and a selection from 1 to 0 is not 0 to 3.
  LONG full_top = -1;
  LONG bar_top = -1;
  std::wstring label;
  DWORD selection_start = 1;
  DWORD selection_end = 0;
  int focus_before_escape = 0;
  std::string stuck;
  auto steps = std::make_shared<std::vector<Step>>();
  Handler handler([&] {
    // The watchdog: after 20 seconds the loop ends with 99, which the check on run() reports along
    // with the step that was waiting.
    backend->dispatch_after(std::chrono::seconds(20), [&] { backend->quit(99); });
    main = open_main(*backend, handler).hwnd();
    // Taken before the bar first opens, as the measure for the room it takes and gives back.
    full_top = log->bounds.top;
    SetForegroundWindow(main);
    *steps = {
        {[&] {
           EXPECT_TRUE(ctrl_f_from_page(*log));
           bar = FindWindowExW(main, nullptr, L"KestorFindBar", nullptr);
           edit = bar != nullptr ? FindWindowExW(bar, nullptr, L"Edit", nullptr) : nullptr;
           bar_top = log->bounds.top;
         },
         [&] { return edit != nullptr && GetFocus() == edit; }},
        {[&] {
           std::vector<std::pair<WORD, bool>> keys;
           // Without Shift these key codes type small letters, and each one changes the text and
           // so starts a search of its own.
           for (WORD key : {'K', 'E', 'S'}) tap(keys, key);
           send_keys(keys);
         },
         [&] { return log->finds.size() == 3; }},
        {[&] {
           // Plays the engine's answer. The label is read on the next line, so the window must
           // update it within this call.
           log->events.on_find_matches(FindMatches{3u, 0u});
           label = text_of(FindWindowExW(bar, nullptr, L"Static", nullptr));
           std::vector<std::pair<WORD, bool>> keys;
           tap(keys, VK_RETURN);
           // Enter and F3 both step forward, which makes two; Enter with Shift held steps back
           // once.
           tap(keys, VK_F3);
           keys.emplace_back(VK_SHIFT, false);
           tap(keys, VK_RETURN);
           keys.emplace_back(VK_SHIFT, true);
           send_keys(keys);
         },
         [&] { return log->next == 2 && log->previous == 1; }},
        {[&] {
           // Back in the page, a second Ctrl+F puts the keys in the text
           // again, all of it selected for the next search.
           SetFocus(main);
           EXPECT_TRUE(ctrl_f_from_page(*log));
           // Read at once, before the bar's own Ctrl+F selects the text again. For "kes" the range
           // is 0 to 3.
           SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selection_start),
                        reinterpret_cast<LPARAM>(&selection_end));
           // Ctrl+F in the bar too, after a click has put the caret at the end.
           SendMessageW(edit, EM_SETSEL, 3, 3);
           std::vector<std::pair<WORD, bool>> keys;
           keys.emplace_back(VK_CONTROL, false);
           tap(keys, 'F');
           keys.emplace_back(VK_CONTROL, true);
           send_keys(keys);
         },
         [&] {
           // Starts as a pair that the condition refuses, so only a real answer from the edit
           // control can end the step.
           DWORD start = 1, end = 0;
           SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                        reinterpret_cast<LPARAM>(&end));
           return start == 0 && end == 3;
         }},
        {[&] {
           // The page may have been given the focus in earlier steps, so Escape is judged by the
           // rise from here, not by the total.
           focus_before_escape = log->focus;
           std::vector<std::pair<WORD, bool>> keys;
           tap(keys, VK_ESCAPE);
           send_keys(keys);
         },
         [&] { return log->stops == 1; }},
    };
    run_steps(*backend, steps, 0, stuck);
  });
  // The loop runs here, and the steps with it; everything below looks at what they left behind.
  ASSERT_EQ(backend->run(handler), 0) << "the loop waited in vain at " << stuck;

  ASSERT_NE(bar, nullptr);
  // The bar takes its room above the web view while it shows.
  EXPECT_EQ(full_top, 0);
  EXPECT_GT(bar_top, 0);
  // Each search carries the whole text so far, not just the letter added.
  EXPECT_EQ(log->finds, (std::vector<std::string>{"k", "ke", "kes"}));
  EXPECT_EQ(label, L"3 matches");
  EXPECT_EQ(selection_start, 0u);
  EXPECT_EQ(selection_end, 3u);
  // Escape: hidden, the web view has the whole client area and the keys.
  EXPECT_FALSE(IsWindowVisible(bar));
  // Equal to full_top, so none of the bar's room is kept back.
  EXPECT_EQ(log->bounds.top, 0);
  EXPECT_GT(log->focus, focus_before_escape);
}

TEST(Win32FindBar, ARuntimeWithoutFindStillOpensTheBarAndSaysSo) {
  auto log = std::make_shared<HostLog>();
  log->can_find = false;
  auto backend = make_backend(log);
  // The callback is empty, as this test never runs the loop.
  Handler handler([] {});
  auto& window = open_main(*backend, handler);
  EXPECT_TRUE(ctrl_f_from_page(*log));
  HWND bar = FindWindowExW(window.hwnd(), nullptr, L"KestorFindBar", nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(IsWindowVisible(bar));
  EXPECT_EQ(text_of(FindWindowExW(bar, nullptr, L"Static", nullptr)),
            std::wstring(FindStrip::unavailable_text.begin(), FindStrip::unavailable_text.end()));
  // Changes the text as typing would, without a loop to deliver keys; the web view must still not
  // be asked to search.
  SetWindowTextW(FindWindowExW(bar, nullptr, L"Edit", nullptr), L"kes");
  EXPECT_TRUE(log->finds.empty());
  window.destroy();
}

}  // namespace
}  // namespace kestor::win32
