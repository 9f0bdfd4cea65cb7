// SPDX-License-Identifier: MIT
#include "shell/win32/webview_host.hpp"

namespace kestor::win32 {

Result<std::unique_ptr<WebViewHost>> create_webview(HWND, const manifest::WindowConfig&,
                                                    const WebViewSetup&, WebViewEvents) {
  return make_error("the WebView2 web view is not available in this build yet");
}

}  // namespace kestor::win32
