// SPDX-License-Identifier: MIT
#include "shell/win32/webview_host.hpp"

#include <WebView2.h>

#include <utility>

#include "shell/win32/webview_glue.hpp"

namespace kestor::win32 {

Result<std::unique_ptr<WebViewHost>> create_webview(HWND parent,
                                                    const manifest::WindowConfig& config,
                                                    const WebViewSetup& setup,
                                                    WebViewEvents events) {
  // No runtime folder: the loader takes the runtime installed for the user,
  // or the one WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names.
  const auto create_environment =
      [](const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
        return CreateCoreWebView2EnvironmentWithOptions(nullptr, user_data_folder, options,
                                                        completed);
      };
  return create_webview_with(create_environment, parent, config, setup, std::move(events));
}

}  // namespace kestor::win32
