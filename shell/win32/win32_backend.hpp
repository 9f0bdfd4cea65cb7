// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "shell/engine/engine.hpp"
#include "shell/win32/web_window.hpp"

namespace kestor::win32 {

// Whether the web engine is available; asked once, when the event loop is
// created.
using EngineProbeFunction = std::function<EngineProbe()>;

// The Win32 backend with its web views made by `create_webview` and the
// engine probed by `probe`: make_backend() gives it create_webview() and
// the WebView2 loader's probe; tests give it fakes.
std::unique_ptr<Backend> make_win32_backend(WebViewFactory create_webview,
                                            EngineProbeFunction probe);

}  // namespace kestor::win32
