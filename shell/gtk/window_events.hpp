// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestor::gtk {

using WindowEventEmitter = std::function<void(std::string_view event, boost::json::value payload)>;

// Turns the window's and the web view's GTK signals into window events
// (see LoopHandler::on_window_event):
// - "resized" {width, height} and "moved" {x, y}, physical pixels;
// - "focus" and "blur";
// - "theme-changed" "light" | "dark", when the desktop's choice changes;
// - "scale-changed" {scaleFactor, size: {width, height}};
// - with `file_drops`, files dragged onto the web view: "drag-enter"
//   {paths, position}, "drag-over" {position}, "drag-drop" {paths, position}
//   and "drag-leave" null, positions in physical pixels relative to the web
//   view. Such drags are then the shell's, not the page's; other drags (text,
//   links) still reach the page.
// `emit` runs on the UI thread inside a signal handler and must not throw.
// The connections live as long as the widgets.
void connect_window_events(GtkWidget* window, GtkWidget* webview, WindowEventEmitter emit,
                           bool file_drops = true);

}  // namespace kestor::gtk
