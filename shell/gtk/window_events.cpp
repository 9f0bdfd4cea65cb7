// SPDX-License-Identifier: MIT
#include "shell/gtk/window_events.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "shell/gtk/window_queries.hpp"

namespace kestor::gtk {
namespace {

// Turns GTK signals into WindowEvent values and passes them to the caller's emitter. One
// Connection per window is the user data of all handlers, so it holds their shared state and lives
// until the window's data is freed. The configure, theme and scale handlers compare with the last
// values kept there and emit only on a difference. A file drag moves through the states in Drag:
// motion starts it and asks for the paths, their arrival reports the entry, and a drop asks again
// and ends it. A leave waits for an idle callback, since only what follows tells it from a drop.
constexpr const char* uri_list_target = "text/uri-list";

// State of one file drag. `enter_pending` holds until the paths have arrived and drag_enter is
// out; until then neither drag_over nor drag_leave is emitted. `x` and `y` are the last pointer
// position in the widget's logical pixels.
struct Drag {
  bool active = false;
  bool dropping = false;
  bool enter_pending = true;
  int x = -1, y = -1;
  guint leave_source = 0;
};

struct Connection {
  WindowEventEmitter emit;
  GtkWidget* window = nullptr;  // weak, like `webview`
  // Values no real geometry has, so the first configure event reports both size and position. A
  // position can be negative, hence G_MININT rather than -1.
  int x = G_MININT, y = G_MININT, width = -1, height = -1;
  ColorScheme theme = ColorScheme::light;
  int scale = 0;
  Drag drag;
  // The settings outlive the window: these are disconnected with it.
  GtkSettings* settings = nullptr;
  std::vector<gulong> settings_handlers;

  // Weak: null once the widget is gone.
  GtkWidget* webview = nullptr;

  // Freed with the window's data, possibly while the widgets still live.
  ~Connection() {
    for (const auto id : settings_handlers) g_signal_handler_disconnect(settings, id);
    // A leave still queued would otherwise run with a freed Connection.
    if (drag.leave_source != 0) g_source_remove(drag.leave_source);
    for (GtkWidget** widget : {&window, &webview}) {
      if (*widget == nullptr) continue;
      g_signal_handlers_disconnect_by_data(*widget, this);
      // The weak pointer is a field of this object: left registered, GObject would later write
      // null into freed memory.
      g_object_remove_weak_pointer(G_OBJECT(*widget), reinterpret_cast<gpointer*>(widget));
    }
  }
};

// Sizes and positions are compared in logical pixels and emitted in physical ones: 800x600 at
// scale 2 goes out as 1600x1200. A change of scale alone passes unnoticed here and is left to
// on_scale. Returning FALSE lets GTK go on handling the event.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (event->width != connection->width || event->height != connection->height) {
    connection->width = event->width;
    connection->height = event->height;
    connection->emit(WindowEvent::resized({static_cast<std::uint32_t>(event->width * scale),
                                           static_cast<std::uint32_t>(event->height * scale)}));
  }
  if (event->x != connection->x || event->y != connection->y) {
    connection->x = event->x;
    connection->y = event->y;
    connection->emit(WindowEvent::moved({event->x * scale, event->y * scale}));
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Connection*>(data)->emit(WindowEvent::focus());
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Connection*>(data)->emit(WindowEvent::blur());
  return FALSE;
}

void on_theme_setting(GObject*, GParamSpec*, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  const auto theme = window_theme(GTK_WINDOW(connection->window));
  // Either setting can change without changing the result: turning on the dark preference while
  // the theme is already "Adwaita-dark" emits nothing.
  if (theme == connection->theme) return;
  connection->theme = theme;
  connection->emit(WindowEvent::theme_changed(theme));
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  const int scale = gtk_widget_get_scale_factor(connection->window);
  if (scale == connection->scale) return;
  connection->scale = scale;
  // The size is read anew because the physical size changes with the scale even when the logical
  // one stays the same.
  const auto size = window_inner_rect(GTK_WINDOW(connection->window)).size;
  connection->emit(WindowEvent::scale_changed(static_cast<double>(scale), size));
}

// File drags --------------------------------------------------------------

bool carries_files(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string(uri_list_target);
  // Atoms are interned, so comparing pointers is enough. The list belongs to the context and is
  // not freed here.
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next)
    if (GDK_POINTER_TO_ATOM(item->data) == uri_list) return true;
  return false;
}

PhysicalPosition position(GtkWidget* widget, int x, int y) {
  const int scale = gtk_widget_get_scale_factor(widget);
  return {x * scale, y * scale};
}

// Local files only: other addresses in the list have no path.
std::vector<std::string> dropped_paths(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  // The returned array is a copy to free; null means the selection holds no URI list, which gives
  // an empty result.
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr); path != nullptr) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void reset_drag(Connection& connection) {
  // The source must go before its id is overwritten, or the old leave could run against the next
  // drag.
  if (connection.drag.leave_source != 0) g_source_remove(connection.drag.leave_source);
  connection.drag = Drag{};
}

// Claims file drags by returning TRUE, and returns FALSE for others so that they reach the web
// view's own handling. The first motion only requests the paths; later ones emit drag_over, once
// the entry is reported and if the pointer really moved.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  if (!carries_files(context)) return FALSE;
  auto& drag = connection->drag;
  if (drag.leave_source != 0) {
    // Back in before the pending leave ran: the same drag goes on.
    g_source_remove(drag.leave_source);
    drag.leave_source = 0;
  }
  if (!drag.active) {
    drag = Drag{.active = true, .x = x, .y = y};
    // The paths arrive in on_drag_data_received, which then reports the entry.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list_target), time);
  } else if (!drag.enter_pending && (x != drag.x || y != drag.y)) {
    connection->emit(WindowEvent::drag_over(position(widget, x, y)));
  }
  // Kept up to date while the paths are awaited too: a drag that starts at (5, 5) and is at (9, 7)
  // when they arrive enters at (9, 7).
  drag.x = x;
  drag.y = y;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK sends a leave before every drop too, so the leave is only reported
// when no drop follows in the same turn of the loop.
gboolean emit_pending_leave(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  // Cleared first, because reset_drag would otherwise remove the source that is now running.
  connection->drag.leave_source = 0;
  if (connection->drag.active && !connection->drag.dropping) {
    // Read before the reset, which sets `enter_pending` again. A drag that left before its paths
    // came was never reported, so its leave isn't either.
    const bool entered = !connection->drag.enter_pending;
    reset_drag(*connection);
    if (entered) connection->emit(WindowEvent::drag_leave());
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  if (!connection->drag.active) return;
  // Keeps the signal from the web view's default handler, which runs after this one.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (connection->drag.leave_source == 0)
    connection->drag.leave_source = g_idle_add(emit_pending_leave, connection);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  if (!connection->drag.active) return FALSE;
  // Set before the idle callback can run, so the leave GTK sent just before the drop is not
  // reported. The drag ends when the data requested below arrives.
  connection->drag.dropping = true;
  connection->drag.x = x;
  connection->drag.y = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list_target), time);
  return TRUE;
}

// Serves both requests: `dropping` and `enter_pending` tell whether the data means a drop or an
// entry. Data for a drag that is not ours is left to the web view.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  auto& drag = connection->drag;
  if (!drag.active) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto paths = dropped_paths(selection);
  // Taken before reset_drag, which puts the position back to -1.
  const auto at = position(widget, drag.x, drag.y);
  if (drag.dropping) {
    const bool entered = !drag.enter_pending;
    reset_drag(*connection);
    gtk_drag_finish(context, TRUE, FALSE, time);
    // A drop whose entry data came late still tells the page both.
    if (!entered) connection->emit(WindowEvent::drag_enter(paths, at));
    connection->emit(WindowEvent::drag_drop(std::move(paths), at));
  } else if (drag.enter_pending) {
    drag.enter_pending = false;
    connection->emit(WindowEvent::drag_enter(std::move(paths), at));
  }
}

}  // namespace

void connect_window_events(GtkWidget* window, GtkWidget* webview, WindowEventEmitter emit,
                           bool file_drops) {
  auto* connection = new Connection;
  connection->emit = std::move(emit);
  connection->window = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&connection->window));
  // The starting theme and scale are recorded without an event, so only later changes are emitted.
  connection->theme = window_theme(GTK_WINDOW(window));
  connection->scale = gtk_widget_get_scale_factor(window);
  // The window now owns the Connection. A second call for the same window replaces the data under
  // this key, which deletes the earlier Connection and disconnects its handlers.
  g_object_set_data_full(G_OBJECT(window), "kestor-window-events", connection,
                         [](gpointer data) { delete static_cast<Connection*>(data); });
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), connection);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), connection);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), connection);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), connection);
  if (GtkSettings* settings = gtk_widget_get_settings(window); settings != nullptr) {
    connection->settings = settings;
    for (const char* name : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
      connection->settings_handlers.push_back(
          g_signal_connect(settings, name, G_CALLBACK(on_theme_setting), connection));
  }
  // Without `file_drops` no drag handler is connected, and file drags go to the web view like any
  // other.
  if (file_drops && webview != nullptr) {
    connection->webview = webview;
    g_object_add_weak_pointer(G_OBJECT(webview), reinterpret_cast<gpointer*>(&connection->webview));
    g_signal_connect(webview, "drag-motion", G_CALLBACK(on_drag_motion), connection);
    g_signal_connect(webview, "drag-leave", G_CALLBACK(on_drag_leave), connection);
    g_signal_connect(webview, "drag-drop", G_CALLBACK(on_drag_drop), connection);
    g_signal_connect(webview, "drag-data-received", G_CALLBACK(on_drag_data_received), connection);
  }
}

}  // namespace kestor::gtk
