// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest.hpp"
#include "shell/dispatcher.hpp"
#include "shell/result.hpp"
#include "shell/system.hpp"

// The engine/OS layer: one event loop, windows holding one web view each,
// injected scripts, a command channel and the system services. A backend
// (GTK + WebKitGTK, Win32 + WebView2) implements it; the program's logic
// talks to nothing else.
//
// Threading: everything runs on the UI thread (the thread that created the
// event loop), except Backend::dispatch and the SystemServices, which are
// safe from any thread.
namespace kestor {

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

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  // The address of the page currently shown, as the engine reports it.
  virtual std::string url() const = 0;
  virtual void evaluate_script(std::string script) = 0;
};

// Notifications from the event loop and its windows, on the UI thread.
class LoopHandler {
 public:
  virtual ~LoopHandler() = default;
  // The loop's first notification: create the windows here.
  virtual void on_ready() = 0;
  // A command call from a page. `respond` is safe from any thread.
  virtual void on_message(Window& window, InboundMessage message,
                          Dispatcher::Responder respond) = 0;
  // A close request for `window`: true lets the window be destroyed.
  virtual bool on_close_requested(Window& window) = 0;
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

  // Runs the loop until the exit request stands; returns the exit code.
  virtual int run(LoopHandler& handler) = 0;

  // Runs `task` on the UI thread soon. Safe from any thread.
  virtual void dispatch(std::function<void()> task) = 0;

  virtual SystemServices& system() = 0;
};

// The backend selected at build time.
std::unique_ptr<Backend> make_backend();

}  // namespace kestor
