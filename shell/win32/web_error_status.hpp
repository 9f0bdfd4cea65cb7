// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>

#include "shell/engine/load_failure.hpp"

namespace kestor::win32 {

// The cause of a failed top-level navigation as WebView2 reports it, or
// nothing when the failure is not about reaching the server: a navigation
// cancelled (by the shell's policy or by the next one), a certificate the
// system does not trust (the trust question's business) or a server that
// asks for credentials (it answered: a page). WebView2 names no TLS
// handshake failure of its own; those arrive as UNKNOWN and count as
// "other".
std::optional<LoadFailureCause> load_failure_cause(COREWEBVIEW2_WEB_ERROR_STATUS status);

// The status as its name and number, for standard error.
std::string describe_web_error(COREWEBVIEW2_WEB_ERROR_STATUS status);

}  // namespace kestor::win32
