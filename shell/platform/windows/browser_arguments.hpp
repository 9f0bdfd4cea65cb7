// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "manifest/manifest.hpp"

namespace kestor {

// The additional browser arguments a WebView2 environment is created with
// for `window`: the record's own arguments when it gives any; otherwise the
// disabled features, the autoplay policy and, when the record names a
// proxy, the proxy switch. Only the Win32 backend uses it.
std::string webview2_browser_arguments(const manifest::WindowConfig& window);

}  // namespace kestor
