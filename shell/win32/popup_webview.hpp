// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/win32/com_support.hpp"
#include "shell/win32/webview_host.hpp"

// A script's blank popup on WebView2 (the program's open_popup verdict):
// the engine's request is held with its deferral while the opener's window
// makes the popup's window and the glue makes its web view in the opener's
// environment (the engine requires the popup to share the opener's
// profile); the web view is handed to the request before the deferral
// completes. UI thread.
namespace kestor::win32 {

// What the page asked of its popup (window.open's features), as far as the
// engine tells: its size in CSS pixels. Its position, bars and menus are
// the page's wishes, not the user's; the popup opens over its opener.
struct PopupFeatures {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  // The address of the document that asked (new_window_request.hpp), whose
  // origin the popup's blank document takes; empty when not told.
  std::string asker_url;
};

// A popup's window, made by the opener's window: where the popup's web
// view goes, under which label, and what it tells the window.
struct PopupTarget {
  HWND parent = nullptr;
  std::string label;
  WebViewEvents events;
  // Hands the popup's web view to its window once it is made: false when
  // the window is gone meanwhile (the host is closed then). Null: the popup
  // could not be made, and its window goes, with any web view given before.
  std::function<bool(std::unique_ptr<WebViewHost> host)> attach;
};

// The features of the request, as far as the engine tells them.
PopupFeatures popup_features(ICoreWebView2NewWindowRequestedEventArgs* args);

// Makes the host of a popup's web view from its controller: the opener's
// settings, the target's label and events, no scripts and no load (the
// opener writes into it).
using MakePopupHost = std::function<Result<std::unique_ptr<WebViewHost>>(
    ComRef<ICoreWebView2Controller> controller, PopupTarget& target)>;

// Opens the popup that `args` of the web view `opener` (of window
// `opener_label`) asks for: takes the request's deferral, asks
// `open_window` for the popup's window, creates its controller in the
// opener's environment, hands its web view to the request (put_NewWindow),
// marks it handled and completes the deferral. A popup that cannot be made
// is refused with one line on standard error; its request is handled and
// completed all the same, and window.open() returns null.
HRESULT open_popup(ICoreWebView2NewWindowRequestedEventArgs* args,
                   const ComRef<ICoreWebView2>& opener, std::string_view opener_label,
                   const std::function<Result<PopupTarget>(const PopupFeatures&)>& open_window,
                   MakePopupHost make_host);

// Subscribes the events only a popup's web view hears: the page's
// window.close() and its title. Each subscription's removal goes to
// `unsubscribe`.
Result<void> subscribe_popup_events(const ComRef<ICoreWebView2>& webview,
                                    const WebViewEvents& events,
                                    std::vector<std::function<void()>>& unsubscribe);

}  // namespace kestor::win32
