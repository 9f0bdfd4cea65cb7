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
#include <utility>
#include <vector>

#include "access/navigation.hpp"
#include "access/new_window.hpp"
#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/inbound_message.hpp"
#include "shell/engine/certificate.hpp"
#include "shell/engine/download.hpp"
#include "shell/engine/geometry.hpp"
#include "shell/engine/load_failure.hpp"
#include "shell/engine/notice.hpp"
#include "shell/engine/page_permission.hpp"
#include "shell/engine/sign_in.hpp"
#include "shell/engine/system.hpp"
#include "shell/engine/web_process.hpp"
#include "shell/engine/window_event.hpp"
#include "shell/engine/window_registry.hpp"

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
  // With no profile folder: keep nothing on disk, not even in the engine's
  // default folders (the window's profile folder could not be made private).
  bool ephemeral = false;
  std::vector<std::string> languages;
  // Scripts run at document start in the top-level document of every page,
  // before the page's own scripts, in this order.
  std::vector<std::string> scripts;
  // Run at document start in the top-level document, in the shell's own
  // script world, whose message channel is the only one the window opens
  // (Backend::channel_world_script). Empty: the channel is the page's.
  std::string channel_world_script;
  manifest::Icon icon;
  bool devtools = false;
  // Origins whose desktop notifications the user allowed or refused before:
  // their pages get the answer without a request.
  std::vector<std::string> notifications_allowed;
  std::vector<std::string> notifications_denied;
  // Write the page's console messages to standard error (debug builds).
  bool console_to_stderr = false;
  // Where the engine ends the page's process for its memory, in MiB, where
  // the engine takes a limit; nothing: page_memory_limit_mib of the
  // machine's memory. Test builds may set a small one.
  std::optional<std::uint64_t> page_memory_limit_mib;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalRect bounds;
  PhysicalRect work_area;
  double scale_factor = 1.0;
};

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

// A window's geometry, read at once: one query for a backend to answer.
struct WindowGeometry {
  // The client area and the whole window including its frame, on screen.
  PhysicalRect inner;
  PhysicalRect outer;
  // The web view's area, relative to the window's client area.
  PhysicalRect webview;
  double scale_factor = 1.0;
};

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
  virtual WindowGeometry geometry() const = 0;
  virtual ColorScheme theme() const = 0;
  PhysicalRect inner_rect() const { return geometry().inner; }
  PhysicalRect outer_rect() const { return geometry().outer; }
  PhysicalRect webview_rect() const { return geometry().webview; }
  double scale_factor() const { return geometry().scale_factor; }

  // Optional capabilities; a backend without them keeps these.
  virtual std::optional<MonitorInfo> current_monitor() const { return std::nullopt; }
  virtual void toggle_maximize() {}
  virtual Result<void> toggle_devtools() {
    return make_error("developer tools are not enabled for this window");
  }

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
  // Ends the process running the page, even a hung one, and loads `url` in
  // a new one, as the shell's own navigation. A backend whose engine can
  // navigate away from a hung page keeps this.
  virtual void restart_web_process(std::string url) { load_url(std::move(url)); }

  // Accepts, for the rest of the run and for `host` only, the certificate
  // with `fingerprint` that the last CertificateProblem of this window
  // reported; false when no such certificate was reported.
  virtual bool trust_certificate(std::string_view /*host*/, std::string_view /*fingerprint*/) {
    return false;
  }
  // Asks `question` in a native dialog in front of the window; `answer`
  // runs once, on the UI thread, when the user has chosen (false when the
  // dialog is closed otherwise).
  virtual void ask(Question /*question*/, std::function<void(bool)> answer) { answer(false); }

  // Asks for a user name and password in a native dialog in front of the
  // window; `answer` runs once, with nothing when the user cancels or the
  // dialog is closed. One at a time (a SignInQueue sees to it).
  virtual void ask_sign_in(SignInQuestion /*question*/,
                           std::function<void(std::optional<SignInAnswer>)> answer) {
    answer(std::nullopt);
  }
  // Closes the sign-in dialog that is up, if any: its answer is nothing.
  virtual void close_sign_in() {}
};

// What the event loop and its pages ask of the program, on the UI thread.
// What happens to the windows themselves goes to the WindowObservers of the
// backend's registry.
class LoopHandler {
 public:
  virtual ~LoopHandler() = default;
  // The loop's first notification: create the windows here.
  virtual void on_ready() = 0;
  // A command call from a page. `respond` is safe from any thread.
  virtual void on_message(Window& window, InboundMessage message, Responder respond) = 0;
  // The engine asks whether `window` may make `navigation`: true lets it.
  virtual bool on_navigation(Window& window, const Navigation& navigation) = 0;

  // The top-level page of `window` could not be fetched for a network
  // reason (never for an HTTP status: the server's error page is a page).
  // True when the program sees to it: the engine then shows nothing of its
  // own, and the window keeps what it showed.
  virtual bool on_load_failed(Window& /*window*/, const LoadFailure& /*failure*/) { return false; }
  // The engine's view of the process running the page of `window` changed.
  virtual void on_web_process_state(Window& /*window*/, WebProcessState /*state*/) {}
  // The system's network came back, or the machine resumed from sleep.
  virtual void on_connectivity_regained() {}
  // The top-level page's server presented a certificate the system does
  // not trust. True when the program sees to it (the engine then shows
  // nothing of its own); false lets the load fail as the engine fails it.
  virtual bool on_certificate_error(Window& /*window*/, const CertificateProblem& /*problem*/) {
    return false;
  }
  // A server asks for authentication for a page of `window`. True when the
  // program answers it, through `reply` (now or later); false leaves it to
  // the engine. Each request has a reply of its own.
  virtual bool on_sign_in(Window& /*window*/, const SignInRequest& /*request*/,
                          std::shared_ptr<SignInReply> /*reply*/) {
    return false;
  }
  // The page of `window` asks for a new window, from its top-level document
  // or a frame. The program hands an address to the default handler itself;
  // for open_popup the backend opens a secondary window for the page's
  // popup, whose label is not the opener's.
  virtual NewWindowVerdict on_new_window(Window& /*window*/, const NewWindowRequest& /*request*/) {
    return NewWindowVerdict::refuse;
  }
  // A page of `window` on `origin` asks for `permission`. `answer` runs
  // once, on the UI thread (true grants it).
  virtual void on_permission_request(Window& /*window*/, PagePermission /*permission*/,
                                     std::string /*origin*/, std::function<void(bool)> answer) {
    answer(false);
  }
  // A page of `window` starts a download: the folder its save dialog opens
  // on (empty: the dialog's own choice).
  virtual std::filesystem::path download_folder(Window& /*window*/) { return {}; }
  // A download of `window` ended: saved, failed, cancelled, or declined in
  // the save dialog.
  virtual void on_download_ended(Window& /*window*/, const DownloadOutcome& /*outcome*/) {}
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
  // The channel's script for a script world of the shell's own, where the
  // engine offers one: it holds the run's key and posts the page's calls
  // with it, so that no page script can learn the key or post to the
  // channel. The program splices the key into it and hands it to the window
  // as WebViewSetup::channel_world_script; the page's bridge then gets a
  // stand-in key. Empty where the bridge in the page's world posts itself.
  virtual std::string_view channel_world_script() const = 0;

  // Runs the loop until quit() ends it; returns the exit code.
  virtual int run(LoopHandler& handler) = 0;
  // Ends the loop: run() returns `code`. UI thread.
  virtual void quit(int code) = 0;

  // Runs `task` on the UI thread soon. Safe from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Runs `task` on the UI thread once `delay` has passed. UI thread.
  virtual void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  virtual SystemServices& system() = 0;

  // The windows that exist and the observers of their life. The backend
  // adds each window it creates, reports what happens to it and removes it
  // when it is destroyed, ending the loop when the registry says so.
  WindowRegistry& registry() { return m_registry; }
  const WindowRegistry& registry() const { return m_registry; }
  // The windows in creation order, and one by label.
  std::vector<Window*> windows() const {
    const auto all = m_registry.windows();
    return {all.begin(), all.end()};
  }
  Window* find_window(std::string_view label) const { return m_registry.find(label); }

  // Monitors and the pointer, in physical pixels.
  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<MonitorInfo> primary_monitor() const = 0;
  virtual std::optional<MonitorInfo> monitor_from_point(double x, double y) const = 0;
  virtual std::optional<PhysicalPosition> cursor_position() const = 0;

  // Native menu bars and popup menus; null when this backend has none.
  virtual MenuBackend* menus() { return nullptr; }

 private:
  WindowRegistry m_registry;
};

// The backend selected at build time.
std::unique_ptr<Backend> make_backend();

}  // namespace kestor
