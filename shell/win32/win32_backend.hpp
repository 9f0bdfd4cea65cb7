// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "shell/engine/engine.hpp"
#include "shell/platform/windows/network_list.hpp"
#include "shell/win32/web_window.hpp"

namespace kestor::win32 {

// Whether the web engine is available; asked once, when the event loop is
// created.
using EngineProbeFunction = std::function<EngineProbe()>;

// The Win32 backend with its web views made by `create_webview`, the
// engine probed by `probe` and the system's network watched by `network`:
// make_backend() gives it create_webview(), the WebView2 loader's probe and
// the Network List Manager; tests give it fakes.
std::unique_ptr<Backend> make_win32_backend(
    WebViewFactory create_webview, EngineProbeFunction probe,
    windows::NetworkWatcher network = windows::watch_network);

}  // namespace kestor::win32
