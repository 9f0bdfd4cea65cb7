// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/gtk/web_engine.hpp"
#include "shell/gtk/window_queries.hpp"

namespace kestor::gtk {

// What every window of the engine module answers alike from its GTK window
// and its web view: its title, flags, geometry, theme and monitor, and
// scripts run in its page. Both stay null until the window builds them and
// again once its widget is destroyed.
class WebViewWindow : public GtkWebWindow {
 public:
  std::string title() const override { return window_title(GTK_WINDOW(m_window)); }
  WindowFlags flags() const override { return window_flags(GTK_WINDOW(m_window)); }
  WindowGeometry geometry() const override {
    return {.inner = window_inner_rect(GTK_WINDOW(m_window)),
            .outer = window_outer_rect(GTK_WINDOW(m_window)),
            .webview = widget_rect(GTK_WIDGET(m_webview)),
            .scale_factor = window_scale_factor(GTK_WINDOW(m_window))};
  }
  ColorScheme theme() const override { return window_theme(GTK_WINDOW(m_window)); }
  std::optional<MonitorInfo> current_monitor() const override {
    return window_monitor(GTK_WINDOW(m_window));
  }
  void toggle_maximize() override { window_toggle_maximize(GTK_WINDOW(m_window)); }
  void evaluate_script(std::string script) override {
    if (m_webview == nullptr) return;
    webkit_web_view_evaluate_javascript(m_webview, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  void destroy() override {
    if (m_window != nullptr) gtk_widget_destroy(m_window);
  }
  GtkWidget* gtk_window() const override { return m_window; }
  GtkWidget* menu_bar_slot() const override { return m_menu_slot; }

 protected:
  GtkWidget* m_window = nullptr;
  GtkWidget* m_menu_slot = nullptr;
  WebKitWebView* m_webview = nullptr;
};

}  // namespace kestor::gtk
