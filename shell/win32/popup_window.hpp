// SPDX-License-Identifier: MIT
#pragma once

#include "base/result.hpp"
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
Result<PopupTarget> open_popup_window(Win32WebWindow& opener, const WindowContext& context,
                                      const PopupFeatures& features);

}  // namespace kestor::win32
