// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "shell/engine/engine.hpp"

// Reading a GTK window's state in the engine interface's terms (physical
// pixels). UI thread only.
namespace kestor::gtk {

MonitorInfo monitor_info(GdkMonitor* monitor);

std::string window_title(GtkWindow* window);
WindowFlags window_flags(GtkWindow* window);
PhysicalRect window_inner_rect(GtkWindow* window);
PhysicalRect window_outer_rect(GtkWindow* window);
double window_scale_factor(GtkWindow* window);
ColorScheme window_theme(GtkWindow* window);
std::optional<MonitorInfo> window_monitor(GtkWindow* window);
void window_toggle_maximize(GtkWindow* window);
// `widget`'s allocation relative to its toplevel's client area.
PhysicalRect widget_rect(GtkWidget* widget);

std::vector<MonitorInfo> all_monitors();
std::optional<MonitorInfo> primary_monitor();
std::optional<MonitorInfo> monitor_at(double x, double y);
std::optional<PhysicalPosition> pointer_position();

}  // namespace kestor::gtk
