// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/engine/popup_window_policy.hpp"
#include "shell/win32/new_window_request.hpp"
#include "shell/win32/popup_webview.hpp"
#include "shell/win32/web_window.hpp"

namespace kestor::win32 {

// Makes the window of a script's blank popup, which the page of `opener`
// asked for and the program let open: a top-level window owned by the
// opener's (it stays above it and goes with it), labelled popup-1,
// popup-2, ... through the run, so that the permission table grants its
// page nothing. It takes the size the page asked for within the opener's
// monitor, opens over its opener once its web view is given to it, shows
// only what its opener writes (another document is refused, a link clicked
// in it is a request for a new window), takes its page's title and closes
// with the page's window.close(). The backend keeps it (context.keep) like
// the windows it makes. Null-free on success: the target's attach takes
// the web view.
//
// `place` is where the opener stands among its main window's popups.
struct PopupPlace {
  std::shared_ptr<PopupFamily> family = std::make_shared<PopupFamily>();
  int depth = 0;          // 0 for the main window
  std::string panel_url;  // the address the main window was opened with
  // A popup's: the origin of the document that asked for it, which its
  // blank document has.
  std::string content_origin;
};
Result<PopupTarget> open_popup_window(Win32WebWindow& opener, const WindowContext& context,
                                      const PopupPlace& place, const PopupFeatures& features);

// Whether the window `label` at `place` may open the popup `asker` asks for
// (PopupWindowPolicy::admission_refusal), with the user's action (the
// engine's: it spends the action on the popup it opens) or not. A refusal
// gets a line on standard error, one a second at most.
std::optional<std::string> admit_popup(std::string_view label, const PopupPlace& place,
                                       const PopupAsker& asker, bool user_action);

}  // namespace kestor::win32
