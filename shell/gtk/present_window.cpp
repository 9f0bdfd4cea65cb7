// SPDX-License-Identifier: MIT
// Apart from the rest of the backend: the X11 header's macros clash with
// other headers.
#include "shell/gtk/present_window.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kestor::gtk {

void present_at_users_request(GtkWindow* window) {
  // Without a time, GTK sends the time of the program's own last input,
  // which is older than the user's focus on another window: the X server
  // would refuse the focus. The request is the user's, made now.
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown != nullptr && GDK_IS_X11_WINDOW(shown)) time = gdk_x11_get_server_time(shown);
#endif
  gtk_window_present_with_time(window, time);
}

}  // namespace kestor::gtk
