// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/engine/engine.hpp"
#include "shell/engine/popup_window_policy.hpp"

// A web view's requests for new windows, on WebKitGTK. Built into the
// engine module. UI thread only.
//
// The engine asks in three ways, and each request reaches the program once
// (LoopHandler::on_new_window):
//   - a link or form with a target that names no frame (`_blank`, "help"):
//     a NEW_WINDOW_ACTION policy decision. Only when the program opens a
//     popup does the engine go on to "create", which then asks nothing more;
//   - window.open(): "create" alone;
//   - a link clicked with Ctrl or Shift held: an ordinary NAVIGATION_ACTION
//     that carries the modifiers; it is taken for a request and the frame
//     stays where it is. In the top-level document the click script sends
//     such clicks to the default handler before the engine sees them, so
//     only those it leaves alone (other schemes) arrive here.
// A click with another button, or with Alt or Meta held, is no Ctrl or
// Shift click; when it asks for a new window (a target), the request says
// so, and the policy refuses it, as the click script leaves it alone too.
//
// Which document asked, the engine does not say. The request's Referer
// (sent unless the page's referrer policy drops it) is the asking
// document's address, or only its origin when the target is on another
// site; a request counts as a frame's when its Referer is neither the top
// document's address nor its origin. A frame of the panel's own origin that
// links to another site therefore counts as the top document's; the policy
// decides both alike.
//
// A popup the program lets open must also pass PopupWindowPolicy::admission_refusal.
// The engine does not say which document asked for it; a popup's blank
// document has its creator's origin, so the popup stays hidden until its
// origin has been read (in a script world of the program's, which the page
// cannot reach) and goes, refused, unless it is the panel's. A user action
// is a real click or key press on one of the family's web views: the
// engine's own gesture flag lasts through a whole event handler and its
// timers, so one click could open many.
namespace kestor::gtk {

class NewWindows {
 public:
  // For the main window, opened at `panel_url`, and the popups opened from it.
  NewWindows(Backend& backend, LoopHandler& handler, std::string panel_url);
  // For a popup at `depth` of `family`.
  NewWindows(Backend& backend, LoopHandler& handler, std::shared_ptr<PopupFamily> family, int depth,
             std::string panel_url);
  NewWindows(const NewWindows&) = delete;
  NewWindows& operator=(const NewWindows&) = delete;

  // A NEW_WINDOW_ACTION of `window`'s web view. True lets the engine go on
  // to "create" (a popup); false: the request is decided, ignore it.
  bool new_window_action(Window& window, WebKitNavigationAction* action);
  // A NAVIGATION_ACTION of `window`'s web view. True when it is a click
  // that asks for a new window, which has been decided: ignore it.
  bool modified_click(Window& window, WebKitNavigationAction* action);
  // A plain link click inside a popup, which shows only what its opener
  // wrote: decided as a request for a new window. True when it was one.
  bool popup_link_click(Window& window, WebKitNavigationAction* action);
  // "create" of `view`, the web view of `window` whose toplevel is `owner`:
  // the popup's web view in a new window owned by `owner`, or null.
  GtkWidget* create(Window& window, WebKitWebView* view, WebKitNavigationAction* action,
                    GtkWindow* owner);
  // Counts real clicks and key presses on `view` as the family's user actions.
  void watch_input(WebKitWebView* view);
  // The origin of the popup's document, once read: what its own requests
  // for popups are judged by.
  void set_content_origin(std::string origin) { m_content_origin = std::move(origin); }

 private:
  NewWindowVerdict ask(Window& window, WebKitNavigationAction* action,
                       NewWindowRequest::Source source, const char* frame_name);

  Backend& m_backend;
  LoopHandler& m_handler;
  // The address of a NEW_WINDOW_ACTION the program let through to "create".
  std::optional<std::string> m_popup_decided;
  std::shared_ptr<PopupFamily> m_family;
  int m_depth = 0;
  std::string m_panel_url;
  std::string m_content_origin;
};

}  // namespace kestor::gtk
