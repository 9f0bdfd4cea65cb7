// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "shell/engine/engine.hpp"
#include "shell/win32/com_support.hpp"
#include "shell/win32/credential_store.hpp"
#include "shell/win32/desktop_notifier.hpp"
#include "shell/win32/webview_host.hpp"

// The WebView2 glue apart from Microsoft's loader: create_webview() hands it
// the loader's environment creation, the tests a double of their own.
namespace kestor::win32 {

// Starts creating a WebView2 environment with no runtime folder of its own
// (the loader takes the one installed for the user, or the folder
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names): the loader's
// CreateCoreWebView2EnvironmentWithOptions without its first argument.
// `user_data_folder` is null when none is given.
using CreateEnvironment =
    std::function<HRESULT(const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>;

// create_webview() with the environment made by `create_environment`,
// remembered sign-ins kept in `credentials` (the Windows Credential Manager
// when none is given) and the page's notifications shown by `notifier` (the
// window's notification-area icon when none is given).
Result<std::unique_ptr<WebViewHost>> create_webview_with(
    const CreateEnvironment& create_environment, HWND parent, const manifest::WindowConfig& config,
    const WebViewSetup& setup, WebViewEvents events,
    std::unique_ptr<CredentialStore> credentials = nullptr,
    std::unique_ptr<DesktopNotifier> notifier = nullptr);

// The environment options for a window: the browser arguments for its
// record and the first of the user's languages, when there is one.
ComRef<ICoreWebView2EnvironmentOptions> make_environment_options(
    const manifest::WindowConfig& config, const WebViewSetup& setup);

// `script` as it is added to the web view: WebView2 runs document-created
// scripts in every frame too, and ours belong to the top-level document
// alone. A block keeps the script's own declarations where they were.
std::wstring top_level_only(std::string_view script);

}  // namespace kestor::win32
