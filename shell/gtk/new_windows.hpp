// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/engine/engine.hpp"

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
namespace kestor::gtk {

class NewWindows {
 public:
  NewWindows(Backend& backend, LoopHandler& handler);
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

 private:
  NewWindowVerdict ask(Window& window, WebKitNavigationAction* action,
                       NewWindowRequest::Source source, const char* frame_name);

  Backend& m_backend;
  LoopHandler& m_handler;
  // The address of a NEW_WINDOW_ACTION the program let through to "create".
  std::optional<std::string> m_popup_decided;
};

}  // namespace kestor::gtk
