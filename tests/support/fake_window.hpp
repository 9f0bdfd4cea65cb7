// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/engine/engine.hpp"

// A window that answers what a test sets.
namespace kestor::testing_support {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : m_label(std::move(label)) {}

  std::string_view label() const override { return m_label; }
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
  void toggle_maximize() override { m_flags.maximized = !m_flags.maximized; }
  PhysicalRect webview_rect() const override { return m_webview; }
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

}  // namespace kestor::testing_support
