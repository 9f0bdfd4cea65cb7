// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "shell/engine/engine.hpp"

namespace kestor {

struct MenuNode;

// What the platform does with menu trees: menu bars and popup menus. The
// backend renders a tree as it is at the call and keeps nothing of it but
// the nodes its widgets stand for; the menu family calls again after a
// change. Predefined items act by themselves; every other item's
// activation goes to the handler. UI thread only.
class MenuBackend {
 public:
  using ActivationHandler = std::function<void(const std::shared_ptr<MenuNode>& item)>;

  virtual ~MenuBackend() = default;

  virtual void set_activation_handler(ActivationHandler handler) = 0;
  // Shows `menu` (a menu node) as the menu bar of `window`, or removes the
  // bar for null.
  virtual Result<void> set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) = 0;
  // Opens `menu` as a popup over `window`, at `position` in physical pixels
  // relative to the window's client area, or at the pointer.
  virtual Result<void> popup(Window& window, std::shared_ptr<MenuNode> menu,
                             std::optional<PhysicalPosition> position) = 0;
};

}  // namespace kestor
