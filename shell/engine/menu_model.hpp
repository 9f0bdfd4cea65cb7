// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/engine/image.hpp"
#include "shell/engine/resource_table.hpp"

namespace kestor {

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// Items whose action the shell performs itself, without telling the page.
enum class PredefinedItem {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  close_window,
  quit,
};

std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_from_name(std::string_view name);
std::optional<PredefinedItem> predefined_item_from_name(std::string_view name);
// What a predefined item shows unless the page names it ("Copy").
std::string_view predefined_item_text(PredefinedItem item);

// A keyboard shortcut such as "CmdOrCtrl+Shift+Q". `key` is canonical: an
// upper-case letter, a digit, "F1" to "F24", one punctuation character, or
// one of "Enter", "Escape", "Tab", "Space", "Backspace", "Delete", "Insert",
// "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right".
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// Modifier names are case-insensitive: Ctrl, Control, CmdOrCtrl,
// CommandOrControl (Control here), Shift, Alt, Option, Super, Cmd, Command,
// Meta (the Super key). Exactly one key, last.
Result<Accelerator> parse_accelerator(std::string_view text);

// The most menus one chain may nest, counting the outermost menu or
// submenu: a menu bar holds submenus down to 31 levels. A menu a few levels
// deep is already hard to use; the limit leaves room for generated menus
// while keeping every walk over a tree, and the toolkit's own walks over the
// widgets made from it, short.
inline constexpr std::size_t max_menu_depth = 32;

// One node of a menu tree: a menu (a bar or a popup), a submenu or an item.
// Nodes are shared: the same item may sit in several menus, and a menu keeps
// its items alive after the page closed their handles. No walk over the
// nodes, nor their destruction, recurses, so a tree's shape cannot exhaust
// the stack. Main thread only.
struct MenuNode final : Resource {
  MenuNode(MenuKind node_kind, std::string node_id) : kind(node_kind), id(std::move(node_id)) {}
  ~MenuNode() override;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;

  bool is_container() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
  // True when `other` is this node or sits anywhere below it.
  bool reaches(const MenuNode& other) const;
  // The first node below this one with `id`, depth first.
  std::shared_ptr<MenuNode> find(std::string_view node_id) const;
  // Puts `nodes` at `position` (0 to the number of items). Refuses a node
  // that is a menu (only submenus nest), that would make a cycle or that
  // would nest menus more than `max_menu_depth` deep, and changes nothing
  // then.
  Result<void> insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& nodes);
  // Takes out the item at `position`; null when there is none.
  std::shared_ptr<MenuNode> remove_at(std::size_t position);
  const std::vector<std::shared_ptr<MenuNode>>& items() const { return m_items; }

  const MenuKind kind;
  const std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const Image> icon;
  PredefinedItem predefined = PredefinedItem::separator;

 private:
  // The most containers on one chain from a node without holders down to
  // this one, this one included.
  std::size_t depth_from_top() const;
  // Takes one entry of `holder` out of the holders.
  void forget_holder(const MenuNode* holder);

  std::vector<std::shared_ptr<MenuNode>> m_items;
  // The containers this node sits in, once per place: they own it, so they
  // outlive the entries, and take them out when they let it go.
  std::vector<MenuNode*> m_holders;
};

// A menu with the usual entries (File, Edit, View, Window), made of
// predefined items. `next_id` gives each node its id.
std::shared_ptr<MenuNode> make_default_menu(const std::function<std::string()>& next_id);

}  // namespace kestor
