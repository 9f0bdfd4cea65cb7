// SPDX-License-Identifier: MIT
#include "shell/win32/missing_runtime_dialog.hpp"

#include <iostream>

namespace kestor::win32 {

void show_missing_runtime_dialog(std::string_view download_url) {
  // Stands in for the task dialog.
  std::cerr << "kestor: could not find the WebView2 Runtime; download it from " << download_url
            << '\n';
}

}  // namespace kestor::win32
