// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/engine.hpp"

namespace kestor::testing_support {

// System services that open nothing, have no folders and decode no images.
class NoSystem final : public SystemServices {
 public:
  // Both decoders fail whatever the input, so a test that uses this class sees the error path of
  // image code.
  Result<DecodedImage> decode_image(std::span<const std::uint8_t>) const override {
    return make_error("no images here");
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path&) const override {
    return make_error("no images here");
  }
  // Reports success without doing anything, as `show_items` does, so callers take their success
  // path and no program starts.
  Result<void> open_url(std::string_view) override { return {}; }
  Result<void> show_items(const std::filesystem::path&,
                          const std::vector<std::filesystem::path>&) override {
    return {};
  }
  std::optional<std::filesystem::path> local_data_dir() const override { return std::nullopt; }
  std::vector<std::string> ui_languages() const override { return {}; }
  // Success with the span left as the caller filled it: code under test gets repeatable bytes, not
  // random ones.
  Result<void> random_bytes(std::span<std::uint8_t>) const override { return {}; }
};

// A window that answers what a test sets.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : m_label(std::move(label)) {}

  // A view into `m_label`, valid while the window lives and the label is not reassigned.
  std::string_view label() const override { return m_label; }
  // Fixed, so `load_url` does not change what this returns.
  std::string url() const override { return "https://panel.kestor.test/panel"; }
  void evaluate_script(std::string) override {}
  void load_url(std::string) override {}
  std::string title() const override { return m_title; }
  WindowFlags flags() const override { return m_flags; }
  PhysicalRect inner_rect() const override { return m_inner; }
  PhysicalRect outer_rect() const override { return m_outer; }
  double scale_factor() const override { return m_scale; }
  ColorScheme theme() const override { return m_theme; }
  std::optional<MonitorInfo> current_monitor() const override { return m_monitor; }
  // Changes the flag that `flags()` reports, so a test can read the effect back. The rectangles
  // stay as they were.
  void toggle_maximize() override { m_flags.maximized = !m_flags.maximized; }
  PhysicalRect webview_rect() const override { return m_webview; }
  // The switch `m_devtools` is checked first, so a refused call leaves `m_devtools_open` as it
  // was.
  Result<void> toggle_devtools() override {
    if (!m_devtools) return make_error("developer tools are not enabled for this window");
    m_devtools_open = !m_devtools_open;
    return {};
  }
  void destroy() override {}

  std::string m_label;
  std::string m_title = "Kestor";
  WindowFlags m_flags;
  PhysicalRect m_inner;
  PhysicalRect m_outer;
  double m_scale = 1.0;
  ColorScheme m_theme = ColorScheme::light;
  std::optional<MonitorInfo> m_monitor;
  PhysicalRect m_webview;
  bool m_devtools = true;
  bool m_devtools_open = false;
};

// A backend with no event loop, for unit tests of facilities. It has no
// windows or monitors unless a test adds them.
class FakeBackend : public Backend {
 public:
  explicit FakeBackend(SystemServices& system) : m_system(system) {}

  Result<void> create_event_loop() override { return {}; }
  const EngineProbe& probe() const override { return m_probe; }
  void show_engine_missing_dialog() override {}
  // Fails for every configuration. A test that needs windows puts them into `m_windows` itself.
  Result<Window*> create_window(const manifest::WindowConfig&, const WebViewSetup&,
                                LoopHandler&) override {
    return make_error("the fake backend creates no windows");
  }
  // Returns 0 at once and does not call the handler.
  int run(LoopHandler&) override { return 0; }
  // Runs the task before returning, on the caller's thread. A caller must therefore not hold a
  // lock that the task takes, and sees the task's effects straight away.
  void dispatch(std::function<void()> task) override { task(); }
  // Timers wait until a test runs them.
  void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    m_timers.push_back({delay, std::move(task)});
  }
  SystemServices& system() override { return m_system; }
  std::vector<Window*> windows() const override { return m_windows; }
  std::vector<MonitorInfo> monitors() const override { return m_monitors; }
  // The first monitor added counts as the primary one; with none there is no value.
  std::optional<MonitorInfo> primary_monitor() const override {
    if (m_monitors.empty()) return std::nullopt;
    return m_monitors.front();
  }
  // The point is ignored: with two monitors added, even a point on the second gives the first.
  std::optional<MonitorInfo> monitor_from_point(double, double) const override {
    return primary_monitor();
  }
  std::optional<PhysicalPosition> cursor_position() const override { return m_cursor; }

  // Plain pointers that the backend does not own: a window must outlive its entry here.
  std::vector<Window*> m_windows;
  std::vector<MonitorInfo> m_monitors;
  std::optional<PhysicalPosition> m_cursor;
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  std::vector<Timer> m_timers;

 private:
  // Held by reference, so the services object must be created before the backend and outlive it.
  SystemServices& m_system;
  EngineProbe m_probe;
};

}  // namespace kestor::testing_support
