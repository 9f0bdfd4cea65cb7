// SPDX-License-Identifier: MIT
#include "shell/gtk/window_events.hpp"

#include <boost/json/object.hpp>

namespace kestor::gtk {
namespace {

struct Connection {
  WindowEventEmitter emit;
  int x = G_MININT, y = G_MININT, width = -1, height = -1;
};

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (event->width != connection->width || event->height != connection->height) {
    connection->width = event->width;
    connection->height = event->height;
    connection->emit("resized", boost::json::object{{"width", event->width * scale},
                                                    {"height", event->height * scale}});
  }
  if (event->x != connection->x || event->y != connection->y) {
    connection->x = event->x;
    connection->y = event->y;
    connection->emit("moved",
                     boost::json::object{{"x", event->x * scale}, {"y", event->y * scale}});
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Connection*>(data)->emit("focus", true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Connection*>(data)->emit("blur", false);
  return FALSE;
}

}  // namespace

void connect_window_events(GtkWidget* window, GtkWidget*, WindowEventEmitter emit) {
  auto* connection = new Connection{std::move(emit)};
  g_object_set_data_full(G_OBJECT(window), "kestor-window-events", connection,
                         [](gpointer data) { delete static_cast<Connection*>(data); });
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), connection);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), connection);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), connection);
}

}  // namespace kestor::gtk
