// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/engine/engine.hpp"

namespace kestor::testing_support {

// A backend with no event loop, for unit tests of facilities. It has no
// windows or monitors unless a test adds them; quit() records its code.
class FakeBackend : public Backend {
 public:
  explicit FakeBackend(SystemServices& system) : m_system(system) {}

  Result<void> create_event_loop() override { return {}; }
  const EngineProbe& probe() const override { return m_probe; }
  void show_engine_missing_dialog() override {}
  Result<Window*> create_window(const manifest::WindowConfig&, const WebViewSetup&,
                                LoopHandler&) override {
    return make_error("the fake backend creates no windows");
  }
  // A channel that is never there.
  std::string_view channel_script() const override { return "(function () { return null; })"; }
  std::string_view channel_world_script() const override { return {}; }
  int run(LoopHandler&) override { return 0; }
  void quit(int code) override { m_quit = code; }
  void dispatch(std::function<void()> task) override { task(); }
  // Timers wait until a test runs them.
  void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    m_timers.push_back({delay, std::move(task)});
  }
  SystemServices& system() override { return m_system; }
  std::vector<MonitorInfo> monitors() const override { return m_monitors; }
  std::optional<MonitorInfo> primary_monitor() const override {
    if (m_monitors.empty()) return std::nullopt;
    return m_monitors.front();
  }
  std::optional<MonitorInfo> monitor_from_point(double, double) const override {
    return primary_monitor();
  }
  std::optional<PhysicalPosition> cursor_position() const override { return m_cursor; }

  // The registry's windows become `windows`, as if those there were
  // destroyed and these created.
  void set_windows(std::initializer_list<Window*> windows) {
    for (auto* window : this->windows()) registry().remove(*window);
    for (auto* window : windows) registry().add(*window);
  }

  std::optional<int> m_quit;
  std::vector<MonitorInfo> m_monitors;
  std::optional<PhysicalPosition> m_cursor;
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  std::vector<Timer> m_timers;

 private:
  SystemServices& m_system;
  EngineProbe m_probe;
};

}  // namespace kestor::testing_support
