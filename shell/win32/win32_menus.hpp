// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "shell/engine/menu_backend.hpp"
#include "shell/win32/message_filters.hpp"

namespace kestor::win32 {

// Native menu bars and popup menus for Win32WebWindows, with their keyboard
// accelerators (run through `filters` by the message loop). Null when menus
// are not available.
std::unique_ptr<MenuBackend> make_menu_backend(MessageFilters& filters);

}  // namespace kestor::win32
