// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/engine/menu_model.hpp"

// A menu tree as the Win32 menu calls need it: the entries of each menu in
// order, their texts, states and command ids, and the accelerator table.
// Pure: nothing here calls the system, so it is tested without a window.
namespace kestor::win32 {

// The most entries (items, separators and submenus) one menu bar or popup
// may hold. A shared submenu counts at each place it sits, so a small tree
// may stand for a huge menu; a menu beyond any use is refused before
// anything is made of it. It also keeps every command id within the
// 16 bits WM_COMMAND carries.
inline constexpr std::size_t max_menu_entries = 4096;
// The command id of a layout's first item; those after it follow. Low ids
// are what dialog buttons and controls use.
inline constexpr UINT first_menu_command = 0x4000;

enum class MenuEntryKind { command, check, separator, submenu };

struct MenuEntry {
  static constexpr std::size_t top = static_cast<std::size_t>(-1);

  std::shared_ptr<MenuNode> node;
  MenuEntryKind kind = MenuEntryKind::command;
  // The index of the submenu entry it sits in, or `top`.
  std::size_t parent = top;
  // What the menu shows: the label, then a tab and the shortcut.
  std::wstring text;
  bool enabled = true;
  bool checked = false;
  // The WM_COMMAND id; 0 for separators and submenus.
  UINT command = 0;
};

struct MenuLayout {
  // A submenu's entry comes before its items; each menu's items in order.
  std::vector<MenuEntry> entries;
  // Each with its command's id.
  std::vector<ACCEL> accelerators;

  // The item that `command` stands for; null when it is none of this menu's.
  std::shared_ptr<MenuNode> node_for(UINT command) const;
};

// The virtual key of a character on the keyboard layout in use, and whether
// Shift makes it there (VkKeyScanW, in the program).
struct ScannedKey {
  WORD virtual_key = 0;
  bool shift = false;
};
using KeyScan = std::function<std::optional<ScannedKey>(wchar_t)>;

// The accelerator table entry for `accelerator` (its `cmd` left 0); none for
// a key the layout lacks, or with the Super key, which accelerator tables
// cannot hold.
std::optional<ACCEL> accelerator_entry(const Accelerator& accelerator, const KeyScan& scan);
// "Ctrl+Alt+Shift+K", the way Windows menus show shortcuts.
std::string shortcut_text(const Accelerator& accelerator);
// A node's text as a menu item's: an ampersand shows as itself rather than
// underlining the next letter, and a tab (which starts the shortcut column)
// as a space.
std::wstring menu_label(std::string_view text);

// Lays out the items of `menu` (a menu or submenu); refuses a menu of more
// than `max_menu_entries` entries.
Result<MenuLayout> lay_out_menu(const MenuNode& menu, const KeyScan& scan);

// An image as a menu bitmap: `size` x `size` pixels, premultiplied BGRA,
// rows top to bottom (a 32-bit top-down DIB section's bits).
std::vector<std::uint32_t> menu_bitmap_pixels(const Image& image, int size);

}  // namespace kestor::win32
