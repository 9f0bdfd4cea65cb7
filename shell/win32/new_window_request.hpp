// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>

#include "access/new_window.hpp"
#include "shell/engine/popup_window_policy.hpp"

namespace kestor::win32 {

// The request for a new window that the engine's NewWindowRequested event
// stands for. The engine tells the address, whether the user asked
// (IsUserInitiated), the window name asked for (args2) and the frame that
// asked (args3, a runtime of 2023 or later; an older one counts as the
// top-level document). It does not tell whether a link or a script asked,
// nor the mouse button and keys of a click.
NewWindowRequest new_window_request(ICoreWebView2NewWindowRequestedEventArgs* args);

// Who asks for a popup, for PopupWindowPolicy: the asking frame's kind and
// the address of its document (args3). A runtime that does not tell counts
// as a frame: a popup opens for the panel's top-level document only.
struct PopupAsker {
  PopupWindowPolicy::Asker asker = PopupWindowPolicy::Asker::frame;
  std::string url;
};
PopupAsker popup_asker(ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace kestor::win32
