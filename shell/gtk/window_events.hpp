// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestor::gtk {

using WindowEventEmitter = std::function<void(std::string_view event, boost::json::value payload)>;

// Turns the window's and the web view's GTK signals into window events
// (see LoopHandler::on_window_event). `emit` runs on the UI thread inside a
// signal handler and must not throw. The connections live as long as the
// widgets.
void connect_window_events(GtkWidget* window, GtkWidget* webview, WindowEventEmitter emit);

}  // namespace kestor::gtk
