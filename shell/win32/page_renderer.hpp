// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>

#include "base/result.hpp"
#include "shell/win32/com_support.hpp"

// Ending the process that renders a web view's page. WebView2 has no call
// that ends a hung renderer: Reload and Navigate go to the same process,
// which never takes them, and closing the controller ends the process only
// once no other page uses it, with the window's setup to be made again. So
// the shell finds the renderer of the web view's main frame among the
// environment's processes (by the frame's id) and ends it; the engine then
// reports it ended, and the next load gets a new one.
namespace kestor::win32 {

// Finds the renderer process of `webview`'s main frame. `done` runs once, on
// the UI thread from the message loop (the engine's completion), with the
// process id or why there is none.
void find_page_renderer(const ComRef<ICoreWebView2>& webview,
                        std::function<void(Result<DWORD> process)> done);

// Ends process `id` at once.
Result<void> end_process(DWORD id);

}  // namespace kestor::win32
