// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/engine/engine.hpp"

// A window that answers what a test sets and keeps what is done to it.
namespace kestor::testing_support {

// Stands in for a native window: the getters return the public fields below, which a test sets
// directly, while scripts and destructions are recorded for the test to read afterwards. Nothing
// is drawn or loaded, so url() is fixed and load_url() drops its argument. The two toggles flip
// fields in place, so a later flags() call shows a changed maximized state.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : m_label(std::move(label)) {}

  std::string_view label() const override { return m_label; }
  std::string url() const override { return "https://panel.kestor.test/panel"; }
  void evaluate_script(std::string script) override { m_scripts.push_back(std::move(script)); }
  void load_url(std::string) override {}
  std::string title() const override { return m_title; }
  WindowFlags flags() const override { return m_flags; }
  // The three rectangles and the scale are set independently: changing m_scale to 2.0 resizes
  // nothing, so a test must set values that agree.
  WindowGeometry geometry() const override {
    return {.inner = m_inner, .outer = m_outer, .webview = m_webview, .scale_factor = m_scale};
  }
  ColorScheme theme() const override { return m_theme; }
  std::optional<MonitorInfo> current_monitor() const override { return m_monitor; }
  void toggle_maximize() override { m_flags.maximized = !m_flags.maximized; }
  // With m_devtools false the base class answers and m_devtools_open stays as it was.
  Result<void> toggle_devtools() override {
    if (!m_devtools) return Window::toggle_devtools();
    m_devtools_open = !m_devtools_open;
    return {};
  }
  // The object stays usable afterwards, so a second call gives a count of 2.
  void destroy() override { ++m_destroyed; }
  WebProcessState web_process_state() const override { return m_process; }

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
  WebProcessState m_process = WebProcessState::responsive;
  // The scripts evaluated in the window, in order, and how often it was
  // destroyed.
  std::vector<std::string> m_scripts;
  int m_destroyed = 0;
};

}  // namespace kestor::testing_support
