// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "shell/engine/engine.hpp"

// The boundary between the program and its engine module. The module links
// WebKitGTK; the program loads it at run time, so that a machine without the
// engine still gets the program's own dialog instead of a loader error.
typedef struct _GtkWidget GtkWidget;

namespace kestor::gtk {

// A window of this backend, for GTK code that needs the widgets (menus).
class GtkWebWindow : public Window {
 public:
  virtual GtkWidget* gtk_window() const = 0;
  // A vertical box above the web view, empty until a menu bar is set.
  virtual GtkWidget* menu_bar_slot() const = 0;
};

// What the program found out about the machine, for every window.
struct EngineEnvironment {
  // Whether GL runs on a graphics device here (has_graphics_device). Without
  // one the engine draws on the processor alone: its GPU path would run on
  // the software rasteriser, which costs each page process tens of MiB and
  // the processor time of the GPU's work, for the same pixels.
  bool graphics_device = true;
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // Creates a window of `backend` whose pages talk to `handler`. The window
  // reports its life to the backend's registry, which it joins here, and
  // lives until its widget is destroyed: then it leaves the registry, ends
  // the loop if the registry says so, and frees itself.
  virtual Result<Window*> create_window(const manifest::WindowConfig& config,
                                        const WebViewSetup& setup,
                                        const EngineEnvironment& environment, Backend& backend,
                                        LoopHandler& handler) = 0;
};

}  // namespace kestor::gtk

// Where in a window's profile folder the engine keeps its cache and cookies.
inline constexpr const char* profile_cache_folder = "cache";
inline constexpr const char* profile_cookie_file = "cookies.sqlite";

// The module's one entry point.
extern "C" kestor::gtk::WebEngine* kestor_webkitgtk_engine();
inline constexpr const char* kestor_webkitgtk_engine_symbol = "kestor_webkitgtk_engine";
inline constexpr const char* kestor_webkitgtk_module_name = "kestor-webkitgtk.so";
