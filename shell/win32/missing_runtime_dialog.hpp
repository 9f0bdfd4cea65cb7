// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace kestor::win32 {

// Tells the user that no WebView2 runtime is available and where to get it;
// returns when the user dismisses it.
void show_missing_runtime_dialog(std::string_view download_url);

}  // namespace kestor::win32
