// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <boost/json/value.hpp>

#include "shell/engine/engine.hpp"

// The boundary between the program and its engine module. The module links
// WebKitGTK; the program loads it at run time, so that a machine without the
// engine still gets the program's own dialog instead of a loader error.
typedef struct _GtkWidget GtkWidget;

namespace kestor::gtk {

// What the module asks of the program for each window. All on the UI thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void on_message(Window& window, InboundMessage message, Responder respond) = 0;
  virtual bool on_close_requested(Window& window) = 0;
  virtual void on_window_event(Window& window, std::string_view event,
                               boost::json::value payload) = 0;
  virtual bool on_navigation(Window& window, const Navigation& navigation) = 0;
  virtual void on_destroyed(Window& window) = 0;
  // Runs `task` on the UI thread; safe from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
};

// A window of this backend, for GTK code that needs the widgets (menus).
class GtkWebWindow : public Window {
 public:
  virtual GtkWidget* gtk_window() const = 0;
  // A vertical box above the web view, empty until a menu bar is set.
  virtual GtkWidget* menu_bar_slot() const = 0;
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;
  virtual Result<std::unique_ptr<Window>> create_window(const manifest::WindowConfig& config,
                                                        const WebViewSetup& setup,
                                                        WindowHost& host) = 0;
};

}  // namespace kestor::gtk

// The module's one entry point.
extern "C" kestor::gtk::WebEngine* kestor_webkitgtk_engine();
inline constexpr const char* kestor_webkitgtk_engine_symbol = "kestor_webkitgtk_engine";
inline constexpr const char* kestor_webkitgtk_module_name = "kestor-webkitgtk.so";
