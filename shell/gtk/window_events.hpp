// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/engine/window_event.hpp"

namespace kestor::gtk {

using WindowEventEmitter = std::function<void(const WindowEvent& event)>;

// Turns the window's and the web view's GTK signals into window events
// (see WindowEventKind), in physical pixels:
// - resized and moved, when the client area's size or the window's position
//   changes;
// - focus and blur;
// - theme changed, when the desktop's choice changes;
// - scale changed, with the client area's size;
// - with `file_drops`, files dragged onto the web view: drag enter, over,
//   drop and leave, positions relative to the web view. Such drags are then
//   the shell's, not the page's; other drags (text, links) still reach the
//   page.
// `emit` runs on the UI thread inside a signal handler and must not throw.
// The connections live as long as the widgets.
void connect_window_events(GtkWidget* window, GtkWidget* webview, WindowEventEmitter emit,
                           bool file_drops = true);

}  // namespace kestor::gtk
