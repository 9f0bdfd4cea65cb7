// SPDX-License-Identifier: MIT
#include "shell/win32/win32_menus.hpp"

namespace kestor::win32 {

std::unique_ptr<MenuBackend> make_menu_backend(MessageFilters&) {
  return nullptr;
}

}  // namespace kestor::win32
