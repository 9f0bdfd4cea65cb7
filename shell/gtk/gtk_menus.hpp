// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/engine/menu_backend.hpp"

namespace kestor::gtk {

// Menu bars and popup menus as GTK widgets. A tree is turned into widgets
// afresh at each call; the widgets hold the nodes they stand for weakly, and
// live as long as the window (the bar in its menu-bar slot, the last popup
// and the accelerators on the window itself). UI thread only.
class GtkMenus final : public MenuBackend {
 public:
  // `windows` lists the program's windows, for the predefined Quit item.
  explicit GtkMenus(std::function<std::vector<Window*>()> windows)
      : m_windows(std::move(windows)) {}

  void set_activation_handler(ActivationHandler handler) override {
    m_handler = std::move(handler);
  }
  Result<void> set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) override;
  Result<void> popup(Window& window, std::shared_ptr<MenuNode> menu,
                     std::optional<PhysicalPosition> position) override;

  // Called by an item's widget: a predefined item acts, any other goes to
  // the handler.
  void activate(Window& window, const std::shared_ptr<MenuNode>& item);

 private:
  ActivationHandler m_handler;
  std::function<std::vector<Window*>()> m_windows;
};

}  // namespace kestor::gtk
