// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "access/navigation.hpp"
#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/inbound_message.hpp"
#include "shell/engine/notice.hpp"
#include "shell/engine/system.hpp"
#include "shell/engine/web_process.hpp"

// The engine/OS layer: one event loop, windows holding one web view each,
// injected scripts, a command channel and the system services. A backend
// (GTK + WebKitGTK, Win32 + WebView2) implements it; the program's logic
// talks to nothing else.
//
// Threading: everything runs on the UI thread (the thread that created the
// event loop), except Backend::dispatch and the SystemServices, which are
// safe from any thread.
namespace kestor {

class MenuBackend;

// What the engine probe found when the event loop was created.
struct EngineProbe {
  bool available = false;
  std::string engine_name;   // "WebKitGTK"
  std::string download_url;  // where the user can get it
  std::string detail;        // why it is unavailable, for the error text
};

// How a window's web view is set up beyond its manifest record.
struct WebViewSetup {
  std::string url;  // the address to load, already resolved
  std::optional<std::filesystem::path> profile_dir;
  std::vector<std::string> languages;
  // Scripts run at document start in the top-level document of every page,
  // before the page's own scripts, in this order.
  std::vector<std::string> scripts;
  manifest::Icon icon;
  bool devtools = false;
};

// Geometry in physical pixels; the scale factor converts to device-independent
// pixels.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalRect bounds;
  PhysicalRect work_area;
  double scale_factor = 1.0;
};

enum class ColorScheme { light, dark };

struct WindowFlags {
  bool always_on_top = false;
  bool closable = false;
  bool decorated = false;
  bool enabled = false;
  bool focused = false;
  bool fullscreen = false;
  bool maximizable = false;
  bool maximized = false;
  bool minimizable = false;
  bool minimized = false;
  bool resizable = false;
  bool visible = false;
};

inline constexpr std::string_view page_committed_event = "page-committed";

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  // The address of the page currently shown, as the engine reports it.
  virtual std::string url() const = 0;
  virtual void evaluate_script(std::string script) = 0;
  // Loads `url` in the web view, as the shell's own navigation.
  virtual void load_url(std::string url) = 0;

  // What the built-in window and web-view commands read and do.
  virtual std::string title() const = 0;
  virtual WindowFlags flags() const = 0;
  // The client area and the whole window including its frame, on screen.
  virtual PhysicalRect inner_rect() const = 0;
  virtual PhysicalRect outer_rect() const = 0;
  virtual double scale_factor() const = 0;
  virtual ColorScheme theme() const = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  virtual void toggle_maximize() = 0;
  // The web view's area, relative to the window's client area.
  virtual PhysicalRect webview_rect() const = 0;
  virtual Result<void> toggle_devtools() = 0;
  // Destroys the window without asking the page (the close request has
  // already been decided).
  virtual void destroy() = 0;

  // Native notices above the web view, stacked in the order first shown. A
  // notice stays until hidden; its buttons run their actions. Showing an id
  // that is shown already replaces that notice in place; hiding an id that
  // is not shown does nothing.
  virtual void show_notice(Notice /*notice*/) {}
  virtual void hide_notice(std::string_view /*id*/) {}

  // The state of the process running the page; an unresponsive or gone one
  // cannot answer a close request.
  virtual WebProcessState web_process_state() const { return WebProcessState::responsive; }
};

// Notifications from the event loop and its windows, on the UI thread.
class LoopHandler {
 public:
  virtual ~LoopHandler() = default;
  // The loop's first notification: create the windows here.
  virtual void on_ready() = 0;
  // A command call from a page. `respond` is safe from any thread.
  virtual void on_message(Window& window, InboundMessage message, Responder respond) = 0;
  // A close request for `window`: true lets the window be destroyed.
  virtual bool on_close_requested(Window& window) = 0;
  // Something happened to `window` that pages may listen for: "resized",
  // "moved", "focus", "blur", "theme-changed", "scale-changed",
  // "drag-enter", "drag-over", "drag-drop", "drag-leave". The payload is
  // the event's JSON value. The backend also reports `page_committed_event`
  // (payload: the new address) when a new document replaces the page.
  virtual void on_window_event(Window& window, std::string_view event,
                               boost::json::value payload) = 0;
  // The engine asks whether `window` may make `navigation`: true lets it.
  virtual bool on_navigation(Window& window, const Navigation& navigation) = 0;
  // After a window is gone; `remaining` windows are left.
  virtual void on_window_destroyed(std::string_view label, std::size_t remaining) = 0;
  // Raised when the last window has been destroyed: true vetoes the exit.
  virtual bool on_exit_requested(int code) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the event loop on the calling thread (which must be the main
  // thread) and probes the web engine.
  virtual Result<void> create_event_loop() = 0;
  virtual const EngineProbe& probe() const = 0;

  // Shows the engine-missing dialog; returns when the user dismisses it.
  virtual void show_engine_missing_dialog() = 0;

  virtual Result<Window*> create_window(const manifest::WindowConfig& config,
                                        const WebViewSetup& setup, LoopHandler& handler) = 0;

  // The page script that carries the bridge script's calls and replies over
  // this engine's message channel: the function expression that
  // shell/bridge/bridge.js takes in as its channel adapter.
  virtual std::string_view channel_script() const = 0;

  // Runs the loop until the exit request stands; returns the exit code.
  virtual int run(LoopHandler& handler) = 0;

  // Runs `task` on the UI thread soon. Safe from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Runs `task` on the UI thread once `delay` has passed. UI thread.
  virtual void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  virtual SystemServices& system() = 0;

  // The windows that exist, in creation order, and one by label.
  virtual std::vector<Window*> windows() const = 0;
  Window* find_window(std::string_view label) const {
    for (auto* window : windows())
      if (window->label() == label) return window;
    return nullptr;
  }

  // Monitors and the pointer, in physical pixels.
  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<MonitorInfo> primary_monitor() const = 0;
  virtual std::optional<MonitorInfo> monitor_from_point(double x, double y) const = 0;
  virtual std::optional<PhysicalPosition> cursor_position() const = 0;

  // Native menu bars and popup menus; null when this backend has none.
  virtual MenuBackend* menus() { return nullptr; }
};

// The backend selected at build time.
std::unique_ptr<Backend> make_backend();

}  // namespace kestor
