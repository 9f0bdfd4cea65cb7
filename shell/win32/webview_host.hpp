// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/inbound_message.hpp"
#include "shell/engine/engine.hpp"
#include "shell/win32/download_ui.hpp"

namespace kestor::win32 {

// Where a search of the page stands, as the engine counts: nothing while
// the count is not in.
struct FindMatches {
  std::optional<unsigned> count;
  std::optional<unsigned> active;  // the engine's index of the match shown

  bool operator==(const FindMatches&) const = default;
};
class WebViewHost;
// A popup's size as its page asks it, and its window (popup_webview.hpp).
struct PopupFeatures;
struct PopupTarget;
// Who asks for a popup (new_window_request.hpp).
struct PopupAsker;

// What a window's web view tells its window, on the UI thread.
struct WebViewEvents {
  // Runs a task on the UI thread soon; safe from any thread (the backend's
  // dispatch). Replies made on other threads go through it.
  std::function<void(std::function<void()>)> run_on_ui;
  // Runs a task on the UI thread after a delay (the backend's
  // dispatch_after). None: such tasks never run.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> run_after;
  // A command call from the top-level document. `respond` is safe from any
  // thread and answers the page that made the call, never a later one.
  std::function<void(InboundMessage message, Responder respond)> on_message;
  // Whether the web view may make `navigation`: true lets it.
  std::function<bool(const Navigation& navigation)> on_navigation;
  // A new top-level document is shown: its address, as the engine reports it.
  std::function<void(const std::string& url)> on_page_committed;
  // The process that runs the page became unresponsive, responsive again or
  // ended; `what` says how, for the log, and `end` why it ended (for gone).
  std::function<void(WebProcessState state, const std::string& what, WebProcessEnd end)>
      on_process_state;
  // A key press the engine offers the window before the page gets it (keys
  // with Ctrl or Alt, function keys), as the window message it stands for,
  // addressed to the parent window. True: the window used it (a menu
  // shortcut) and the page does not see it.
  std::function<bool(MSG& message)> on_accelerator_key;
  // Ctrl+F, the engine's find key (off for the engine): true when the
  // window opened its own find bar, and the page does not see the key.
  std::function<bool()> on_find_key;
  // The top-level document could not be fetched for a network reason (never
  // for an HTTP status). True: the program sees to it and the engine's own
  // error page stays hidden.
  std::function<bool(const LoadFailure& failure)> on_load_failed;
  // The top-level document's server presented a certificate the system does
  // not trust. True: the program sees to it.
  std::function<bool(const CertificateProblem& problem)> on_certificate_error;
  // The top-level document's server asks for HTTP authentication. True: the
  // program answers it through `reply`, now or later.
  std::function<bool(const SignInRequest& request, std::shared_ptr<SignInReply> reply)> on_sign_in;
  // The page asks for a new window (top-level document or frame).
  std::function<NewWindowVerdict(const NewWindowRequest& request)> on_new_window;
  // The matches of the search find() started changed (count or active one).
  std::function<void(const FindMatches& matches)> on_find_matches;
  // The top-level document on `origin` asks for `permission`; `answer` runs
  // once, on the UI thread (true grants it).
  std::function<void(PagePermission permission, std::string origin,
                     std::function<void(bool)> answer)>
      on_permission_request;
  // The user clicked one of the page's desktop notifications.
  std::function<void()> on_notification_clicked;
  // The window's side of the page's downloads (webview_downloads.cpp); none:
  // the engine's own download handling.
  DownloadUi* downloads = nullptr;
  // The program opens a popup for the page (on_new_window said open_popup):
  // the window makes the popup's window, where the glue makes its web view.
  // An error, or none set: no popup opens, with a line on standard error.
  std::function<Result<PopupTarget>(const PopupFeatures& features)> open_popup;
  // Before that: whether the popup may open at all (PopupWindowPolicy), for
  // `asker`, with the user's action or not. A reason refuses it: nothing is
  // made, and window.open() returns null. None set: refused.
  std::function<std::optional<std::string>(const PopupAsker& asker, bool user_action)> admit_popup;
  // A popup's page calls window.close(), and its title changes. Heard in
  // popups only.
  std::function<void()> on_close_requested;
  std::function<void(const std::string& title)> on_title_changed;
};

// One WebView2 web view filling (part of) a window's client area: its
// environment, controller and the engine's events, translated. UI thread.
class WebViewHost {
 public:
  virtual ~WebViewHost() = default;

  // The address of the top-level document shown, as of its commit.
  virtual std::string url() const = 0;
  virtual void evaluate_script(std::string script) = 0;
  // Loads `url` as the shell's own navigation.
  virtual void load_url(std::string url) = 0;
  virtual void reload() = 0;
  // Where the web view sits in the parent's client area, in physical pixels.
  virtual void set_bounds(const RECT& bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void focus() = 0;
  virtual WebProcessState process_state() const = 0;
  virtual Result<void> toggle_devtools() = 0;
  // Ends the process running the page, even a hung one, and loads `url` in
  // a new one, as the shell's own navigation.
  virtual void restart_process(std::string url) { load_url(std::move(url)); }
  // Accepts, for the rest of the run and for `host` only, the certificate
  // with `fingerprint` that the last certificate error reported; false when
  // no such certificate was reported.
  virtual bool trust_certificate(std::string_view /*host*/, std::string_view /*fingerprint*/) {
    return false;
  }
  // Find in page: whether the engine can search the page at all (older
  // runtimes cannot); a search for `text` (case-insensitive, every match
  // highlighted) in place of the last one, its next and previous match, and
  // its end, which clears the highlights. Results come as on_find_matches.
  virtual bool can_find() { return false; }
  virtual void find(std::string /*text*/) {}
  virtual void find_next() {}
  virtual void find_previous() {}
  virtual void stop_find() {}
  // Releases the controller: the web view is gone, no event follows.
  virtual void close() = 0;
};

// Creates the web view of window `parent` with `setup` and `config`, adds the
// setup's scripts in order and starts loading setup.url. Returns once the
// web view exists or its creation failed (it runs the message loop while it
// waits for the engine).
Result<std::unique_ptr<WebViewHost>> create_webview(HWND parent,
                                                    const manifest::WindowConfig& config,
                                                    const WebViewSetup& setup,
                                                    WebViewEvents events);

}  // namespace kestor::win32
