// SPDX-License-Identifier: MIT
// The Win32 backend's part in recovery, with the real loop and real windows
// (under wine and Xvfb) and a fake web view: load failures and the page's
// process state reach the program, a restart reaches the web view, and the
// machine waking or its network coming back reach the loop's handler once.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/win32_backend.hpp"

namespace kestor::win32 {
namespace {

constexpr std::string_view panel = "https://panel.kestor.test/panel";

struct HostLog {
  WebViewEvents events;
  std::vector<std::string> restarts;
};

class FakeHost final : public WebViewHost {
 public:
  explicit FakeHost(std::shared_ptr<HostLog> log) : m_log(std::move(log)) {}
  std::string url() const override { return {}; }
  void evaluate_script(std::string) override {}
  void load_url(std::string) override {}
  void reload() override {}
  void set_bounds(const RECT&) override {}
  void set_visible(bool) override {}
  void focus() override {}
  WebProcessState process_state() const override { return WebProcessState::responsive; }
  Result<void> toggle_devtools() override { return {}; }
  void restart_process(std::string url) override { m_log->restarts.push_back(std::move(url)); }
  void close() override {}

 private:
  std::shared_ptr<HostLog> m_log;
};

// The network as the test reports it.
struct FakeNetwork {
  std::function<void(bool)> changed;
};

std::unique_ptr<Backend> make_backend(const std::shared_ptr<HostLog>& log,
                                      const std::shared_ptr<FakeNetwork>& network) {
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
      },
      [network](std::function<void(bool)> changed) -> std::unique_ptr<windows::NetworkWatch> {
        network->changed = std::move(changed);
        return std::make_unique<windows::NetworkWatch>();
      });
  EXPECT_TRUE(backend->create_event_loop().ok());
  return backend;
}

class Handler final : public LoopHandler {
 public:
  void on_ready() override {
    if (ready) ready();
  }
  void on_message(Window&, InboundMessage, Responder) override {}
  bool on_navigation(Window&, const Navigation&) override { return true; }
  bool on_load_failed(Window& window, const LoadFailure& failure) override {
    failures.emplace_back(std::string(window.label()), failure);
    return take_failures;
  }
  void on_web_process_state(Window&, WebProcessState state) override { states.push_back(state); }
  void on_connectivity_regained() override {
    ++regained;
    if (on_regained) on_regained();
  }

  std::function<void()> ready;
  std::function<void()> on_regained;
  std::vector<std::pair<std::string, LoadFailure>> failures;
  bool take_failures = true;
  std::vector<WebProcessState> states;
  int regained = 0;
};

Window& open_main(Backend& backend, Handler& handler) {
  manifest::WindowConfig config;
  config.label = "main";
  config.title = "Kestor";
  config.width = 900;
  config.height = 600;
  WebViewSetup setup;
  setup.url = panel;
  auto window = backend.create_window(config, setup, handler);
  if (!window) {
    ADD_FAILURE() << window.error_text();
    std::abort();
  }
  return **window;
}

TEST(Win32Recovery, LoadFailuresAndProcessStatesReachTheProgramAndARestartTheWebView) {
  const auto log = std::make_shared<HostLog>();
  const auto backend = make_backend(log, std::make_shared<FakeNetwork>());
  Handler handler;
  auto& window = open_main(*backend, handler);
  auto& events = log->events;

  LoadFailure failure;
  failure.url = std::string(panel);
  failure.cause = LoadFailureCause::refused;
  for (const bool taken : {true, false}) {
    handler.take_failures = taken;
    EXPECT_EQ(events.on_load_failed(failure), taken);
  }
  ASSERT_EQ(handler.failures.size(), 2u);
  EXPECT_EQ(handler.failures[0].first, "main");
  EXPECT_EQ(handler.failures[0].second.cause, LoadFailureCause::refused);

  events.on_page_committed(std::string(panel));
  events.on_process_state(WebProcessState::unresponsive, "stopped responding",
                          WebProcessEnd::crashed);
  events.on_process_state(WebProcessState::unresponsive, "stopped responding",
                          WebProcessEnd::crashed);
  EXPECT_EQ(window.web_process_state(), WebProcessState::unresponsive);
  events.on_process_state(WebProcessState::responsive, "answers again", WebProcessEnd::crashed);
  EXPECT_EQ(handler.states, (std::vector<WebProcessState>{WebProcessState::unresponsive,
                                                          WebProcessState::responsive}));

  window.restart_web_process(std::string(panel));
  EXPECT_EQ(log->restarts, std::vector<std::string>{std::string(panel)});
  window.destroy();
}

// Wine's Network List Manager reports nothing, but it is there to be
// watched: the loop starts and ends with it.
TEST(Win32Recovery, TheLoopWatchesTheSystemsNetworkListAndLetsGoOfIt) {
  auto backend = make_win32_backend(
      [](HWND, const manifest::WindowConfig&, const WebViewSetup&,
         WebViewEvents) -> Result<std::unique_ptr<WebViewHost>> { return make_error("none"); },
      [] { return EngineProbe{}; });
  ASSERT_TRUE(backend->create_event_loop().ok());
  Handler handler;
  handler.ready = [&] { backend->dispatch([&] { backend->quit(7); }); };
  EXPECT_EQ(backend->run(handler), 7);
  EXPECT_EQ(handler.regained, 0);
}

TEST(Win32Recovery, WakingAndTheNetworkComingBackReachTheHandlerOncePerBurst) {
  const auto log = std::make_shared<HostLog>();
  const auto network = std::make_shared<FakeNetwork>();
  const auto backend = make_backend(log, network);
  Handler handler;
  std::vector<std::string> steps;
  handler.ready = [&] {
    // Ends a loop that would otherwise hang, with a code no test expects.
    backend->dispatch_after(std::chrono::seconds(20), [&] { backend->quit(99); });
    // A window of the program's own is a top-level window too: it must not
    // make a second report.
    open_main(*backend, handler);
    ASSERT_TRUE(network->changed);
    // Going to sleep is nothing; waking is one report, however it is told.
    for (const WPARAM event :
         {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND, PBT_APMRESUMEAUTOMATIC})
      PostMessageW(HWND_BROADCAST, WM_POWERBROADCAST, event, 0);
  };
  handler.on_regained = [&] {
    if (handler.regained == 1) {
      // A network that is still there is nothing; one that went away and
      // came back is one report, however many adapters say so.
      network->changed(true);
      network->changed(false);
      network->changed(true);
      network->changed(true);
      return;
    }
    // Long past the settling of any report still to come.
    backend->dispatch_after(std::chrono::seconds(2), [&] {
      if (auto* window = backend->find_window("main")) window->destroy();
    });
  };
  EXPECT_EQ(backend->run(handler), 0);
  EXPECT_EQ(handler.regained, 2);
}

}  // namespace
}  // namespace kestor::win32
