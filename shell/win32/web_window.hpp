// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "shell/engine/engine.hpp"
#include "shell/win32/message_filters.hpp"
#include "shell/win32/webview_host.hpp"
#include "shell/win32/win32_window.hpp"

namespace kestor::win32 {

// Makes a window's web view; create_webview() in the program, a fake in
// tests.
using WebViewFactory = std::function<Result<std::unique_ptr<WebViewHost>>(
    HWND parent, const manifest::WindowConfig& config, const WebViewSetup& setup,
    WebViewEvents events)>;

// What a window needs of the backend that owns it.
struct WindowContext {
  Backend& backend;
  LoopHandler& handler;
  const WebViewFactory& create_webview;
  // What the message loop runs before it dispatches a message: the key
  // presses the web view offers the window go through them too.
  MessageFilters& filters;
  // The native window is gone (its last message is being handled): the
  // owner frees the object once that message has returned.
  std::function<void(Win32WebWindow& window)> on_gone;
  // Takes a window the backend did not make itself (a page's popup) into
  // its keeping, like those it makes.
  std::function<void(std::unique_ptr<Win32WebWindow> window)> keep;
};

// The object of a window labelled config.label; open_web_window() creates
// its native window and web view.
// What a window with a web view does as it closes, alike for every window:
// WM_CLOSE asks the registry's observers, WM_DESTROY closes the web view and
// leaves the registry (ending the run with the last window), WM_NCDESTROY
// hands the object to its owner, which frees it once the message has
// returned. Nothing for any other message.
struct WindowLife {
  HWND& hwnd;
  bool& added;  // the window is in the registry
  std::unique_ptr<WebViewHost>& host;
};
std::optional<LRESULT> handle_closing(Win32WebWindow& self, WindowContext& context, WindowLife life,
                                      HWND window, UINT message, WPARAM wparam, LPARAM lparam);

std::unique_ptr<Win32WebWindow> make_web_window(const manifest::WindowConfig& config,
                                                WindowContext context);

// Creates the native window of `window` (made by make_web_window) with its
// web view, adds it to the backend's registry and shows it as the record
// says. On failure no native window is left and on_gone may have been
// called.
Result<void> open_web_window(Win32WebWindow& window, const manifest::WindowConfig& config,
                             const WebViewSetup& setup);

}  // namespace kestor::win32
