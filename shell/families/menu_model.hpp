// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/families/image.hpp"
#include "shell/families/resource_table.hpp"
#include "shell/result.hpp"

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

// One node of a menu tree: a menu (a bar or a popup), a submenu or an item.
// Nodes are shared: the same item may sit in several menus, and a menu keeps
// its items alive after the page closed their handles. Main thread only.
struct MenuNode final : Resource {
  MenuNode(MenuKind node_kind, std::string node_id) : kind(node_kind), id(std::move(node_id)) {}

  bool is_container() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
  // True when `other` is this node or sits anywhere below it.
  bool reaches(const MenuNode& other) const;
  // The first node below this one with `id`, depth first.
  std::shared_ptr<MenuNode> find(std::string_view node_id) const;
  // Puts `nodes` at `position` (0 to the number of items). Refuses a node
  // that is a menu (only submenus nest) or that would make a cycle, and
  // changes nothing then.
  Result<void> insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& nodes);

  const MenuKind kind;
  const std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const Image> icon;
  PredefinedItem predefined = PredefinedItem::separator;
  std::vector<std::shared_ptr<MenuNode>> items;
};

// A menu with the usual entries (File, Edit, View, Window), made of
// predefined items. `next_id` gives each node its id.
std::shared_ptr<MenuNode> make_default_menu(const std::function<std::string()>& next_id);

}  // namespace kestor
