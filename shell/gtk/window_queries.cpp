// SPDX-License-Identifier: MIT
#include "shell/gtk/window_queries.hpp"

#include <algorithm>
#include <string_view>

namespace kestor::gtk {
namespace {

PhysicalRect scaled(const GdkRectangle& logical, int scale) {
  return PhysicalRect{{logical.x * scale, logical.y * scale},
                      {static_cast<std::uint32_t>(std::max(0, logical.width * scale)),
                       static_cast<std::uint32_t>(std::max(0, logical.height * scale))}};
}

// "Adwaita-dark", "Yaru-Dark", "Adwaita:dark": dark variants are named so.
bool theme_name_is_dark(std::string_view name) {
  constexpr std::string_view dark = "dark";
  if (name.size() <= dark.size()) return false;
  const char before = name[name.size() - dark.size() - 1];
  if (before != '-' && before != ':' && before != '_') return false;
  return g_ascii_strncasecmp(name.data() + name.size() - dark.size(), "dark", dark.size()) == 0;
}

}  // namespace

MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // On X11 the model is the output's connector name ("DP-1", "screen").
  if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0')
    info.name = model;
  GdkRectangle rect{};
  gdk_monitor_get_geometry(monitor, &rect);
  info.bounds = scaled(rect, scale);
  gdk_monitor_get_workarea(monitor, &rect);
  info.work_area = scaled(rect, scale);
  info.scale_factor = scale;
  return info;
}

std::string window_title(GtkWindow* window) {
  const char* title = gtk_window_get_title(window);
  return title != nullptr ? title : "";
}

WindowFlags window_flags(GtkWindow* window) {
  WindowFlags flags;
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  flags.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  flags.closable = gtk_window_get_deletable(window);
  flags.decorated = gtk_window_get_decorated(window);
  flags.enabled = gtk_widget_get_sensitive(widget);
  flags.focused = gtk_window_is_active(window);
  flags.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  flags.resizable = gtk_window_get_resizable(window);
  flags.maximizable = flags.resizable;
  flags.maximized = gtk_window_is_maximized(window);
  flags.minimizable = true;
  flags.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  flags.visible = gtk_widget_get_visible(widget);
  return flags;
}

PhysicalRect window_inner_rect(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkRectangle rect{};
  if (gdk == nullptr) return {};
  gdk_window_get_origin(gdk, &rect.x, &rect.y);
  // The client area is what the window's content is given. With client-side
  // decorations the toplevel's surface also holds the title bar and the
  // shadow, so its own size would be too large.
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window)); content != nullptr) {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(content, &allocation);
    rect.x += allocation.x;
    rect.y += allocation.y;
    rect.width = allocation.width;
    rect.height = allocation.height;
  } else {
    rect.width = gdk_window_get_width(gdk);
    rect.height = gdk_window_get_height(gdk);
  }
  return scaled(rect, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

// The window manager's frame around the window when it draws one; the
// window's own surface otherwise.
// FIXME: with client-side decorations under a compositing window manager
// the surface includes the invisible shadow, which is counted here.
PhysicalRect window_outer_rect(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkRectangle rect{};
  if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &rect);
  return scaled(rect, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

double window_scale_factor(GtkWindow* window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

// GTK_THEME ("Name" or "Name:variant") overrides the settings for the whole
// process; see the GTK 3 docs, "Running and debugging GTK Applications".
ColorScheme window_theme(GtkWindow*) {
  if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0')
    return theme_name_is_dark(forced) ? ColorScheme::dark : ColorScheme::light;
  // Read on every call, so a change of the settings (a new desktop theme, a
  // dark preference) shows at once.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return ColorScheme::light;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
               nullptr);
  const bool dark_name = theme != nullptr && theme_name_is_dark(theme);
  g_free(theme);
  return dark || dark_name ? ColorScheme::dark : ColorScheme::light;
}

std::optional<MonitorInfo> window_monitor(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor);
}

void window_toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

PhysicalRect widget_rect(GtkWidget* widget) {
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  // Relative to the client area: the toplevel's content, as in
  // window_inner_rect.
  GtkWidget* area = gtk_widget_get_toplevel(widget);
  if (area != nullptr && GTK_IS_BIN(area) && gtk_bin_get_child(GTK_BIN(area)) != nullptr)
    area = gtk_bin_get_child(GTK_BIN(area));
  int x = 0, y = 0;
  if (area != nullptr && area != widget)
    gtk_widget_translate_coordinates(widget, area, 0, 0, &x, &y);
  allocation.x = x;
  allocation.y = y;
  return scaled(allocation, gtk_widget_get_scale_factor(widget));
}

std::vector<MonitorInfo> all_monitors() {
  std::vector<MonitorInfo> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    monitors.push_back(monitor_info(gdk_display_get_monitor(display, i)));
  return monitors;
}

std::optional<MonitorInfo> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a window manager's choice the first monitor is the primary one.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor);
}

std::optional<MonitorInfo> monitor_at(double x, double y) {
  for (const auto& monitor : all_monitors()) {
    const auto& b = monitor.bounds;
    if (x >= b.position.x && y >= b.position.y && x < b.position.x + double(b.size.width) &&
        y < b.position.y + double(b.size.height))
      return monitor;
  }
  return std::nullopt;
}

std::optional<PhysicalPosition> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Device positions are in logical pixels of the default screen.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

}  // namespace kestor::gtk
