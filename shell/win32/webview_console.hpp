// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/win32/com_support.hpp"

namespace kestor::win32 {

// The line of standard error (console_line's) for a console message as the
// engine's DevTools protocol reports it: the parameters of
// Runtime.consoleAPICalled, as JSON. Nothing for parameters that are not
// such a message, or for a message without text of its own (the end of a
// group, a clear).
std::optional<std::string> console_line_of_event(std::string_view parameters);

// Writes the console messages of the web view's pages to standard error,
// one line each: the top-level document's and its frames', those in
// processes of their own included. For debug builds: it goes through the
// engine's DevTools protocol. Adds to `unsubscribe` what undoes it. UI
// thread.
Result<void> write_console_to_stderr(const ComRef<ICoreWebView2>& webview,
                                     std::vector<std::function<void()>>& unsubscribe);

}  // namespace kestor::win32
