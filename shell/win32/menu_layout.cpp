// SPDX-License-Identifier: MIT
#include "shell/win32/menu_layout.hpp"

#include <array>
#include <utility>

#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

// Flattens a menu tree into a list of entries with labels, states and command ids, plus the
// accelerator table that goes with them. lay_out_menu() walks the tree menu by menu, using
// kind_of() and menu_label(), and asks accelerator_entry() for the shortcut, which finds its
// virtual key through key_of(). node_for() goes the other way, from a command id back to the node.
// menu_bitmap_pixels() stands apart: it scales an icon and premultiplies its colors.
constexpr std::array<std::pair<std::string_view, WORD>, 15> named_keys = {{
    {"Enter", VK_RETURN},
    {"Escape", VK_ESCAPE},
    {"Tab", VK_TAB},
    {"Space", VK_SPACE},
    {"Backspace", VK_BACK},
    {"Delete", VK_DELETE},
    {"Insert", VK_INSERT},
    {"Home", VK_HOME},
    {"End", VK_END},
    {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT},
    {"Up", VK_UP},
    {"Down", VK_DOWN},
    {"Left", VK_LEFT},
    {"Right", VK_RIGHT},
}};

// The virtual key of a canonical key name (see Accelerator), and whether it
// takes Shift on this keyboard layout.
std::optional<ScannedKey> key_of(std::string_view key, const KeyScan& scan) {
  // The match is exact, case included: "enter" fits no rule here and ends as no key.
  for (const auto& [name, code] : named_keys)
    if (key == name) return ScannedKey{code, false};
  if (key.size() == 1) {
    const char c = key[0];
    // Letters and digits have virtual keys of their own upper-case code.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return ScannedKey{static_cast<WORD>(c), false};
    // Other characters depend on the keyboard layout, so `scan` answers for them; without one they
    // have no key. The step through unsigned char keeps a byte above 0x7F from sign-extending into
    // another wide character.
    return scan ? scan(static_cast<wchar_t>(static_cast<unsigned char>(c))) : std::nullopt;
  }
  // A lone "F" was taken as a letter above. "F12" gives 1, then 1 * 10 + 2 = 12, and so VK_F1 +
  // 11; "F25" is out of range and yields no key.
  if (key.size() >= 2 && key[0] == 'F') {
    int number = 0;
    for (const char c : key.substr(1)) number = number * 10 + (c - '0');
    if (number >= 1 && number <= 24)
      return ScannedKey{static_cast<WORD>(VK_F1 + number - 1), false};
  }
  return std::nullopt;
}

MenuEntryKind kind_of(const MenuNode& node) {
  switch (node.kind) {
    case MenuKind::submenu:
      return MenuEntryKind::submenu;
    case MenuKind::check:
      return MenuEntryKind::check;
    case MenuKind::predefined:
      return node.predefined == PredefinedItem::separator ? MenuEntryKind::separator
                                                          : MenuEntryKind::command;
    default:
      return MenuEntryKind::command;
  }
}

// Adding 127 rounds to the nearest value: 201 at alpha 128 is 25728 / 255, which would truncate to
// 100 and becomes 101. The result never exceeds `alpha`, as premultiplied pixels require.
std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
}

}  // namespace

// Separators and submenus hold command 0, so 0 must match nothing; otherwise it would find the
// first of them.
std::shared_ptr<MenuNode> MenuLayout::node_for(UINT command) const {
  for (const auto& entry : entries)
    if (entry.command != 0 && entry.command == command) return entry.node;
  return nullptr;
}

std::optional<ACCEL> accelerator_entry(const Accelerator& accelerator, const KeyScan& scan) {
  if (accelerator.super) return std::nullopt;
  const auto key = key_of(accelerator.key, scan);
  if (!key) return std::nullopt;
  ACCEL entry{};
  entry.fVirt = FVIRTKEY;
  if (accelerator.control) entry.fVirt |= FCONTROL;
  if (accelerator.alt) entry.fVirt |= FALT;
  // A character that needs Shift on this layout gets FSHIFT even when the accelerator does not
  // name Shift, since the key press arrives with Shift down.
  if (accelerator.shift || key->shift) entry.fVirt |= FSHIFT;
  entry.key = key->virtual_key;
  return entry;
}

// Shows only the modifiers the accelerator names, not a Shift that the keyboard layout adds.
std::string shortcut_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.control) text += "Ctrl+";
  if (accelerator.alt) text += "Alt+";
  if (accelerator.shift) text += "Shift+";
  if (accelerator.super) text += "Win+";
  return text + accelerator.key;
}

// For example, "A&B" followed by a tab and "C" becomes "A&&B C".
std::wstring menu_label(std::string_view text) {
  std::wstring label;
  for (const wchar_t c : windows::widen(text)) {
    if (c == L'&') label += L'&';
    label += c == L'\t' ? L' ' : c;
  }
  return label;
}

Result<MenuLayout> lay_out_menu(const MenuNode& menu, const KeyScan& scan) {
  MenuLayout layout;
  // Menu by menu, each submenu's items after those of the menu it is in:
  // no recursion, and each submenu's entry exists before its items.
  std::vector<std::pair<const MenuNode*, std::size_t>> pending{{&menu, MenuEntry::top}};
  // `pending` grows while it is walked, so the loop goes by index and copies each pair:
  // emplace_back() may move the elements. Each menu added here comes with an entry, so the entry
  // limit ends the walk even for a menu that contains itself.
  for (std::size_t next = 0; next < pending.size(); ++next) {
    const auto [container, parent] = pending[next];
    for (const auto& node : container->items()) {
      if (layout.entries.size() == max_menu_entries)
        return make_error("menu `" + menu.id + "` has more than " +
                          std::to_string(max_menu_entries) + " entries");
      MenuEntry entry;
      entry.node = node;
      entry.kind = kind_of(*node);
      entry.parent = parent;
      entry.enabled = node->enabled;
      if (entry.kind == MenuEntryKind::separator) {
        layout.entries.push_back(std::move(entry));
        continue;
      }
      std::string text = node->text;
      if (text.empty() && node->kind == MenuKind::predefined)
        text = predefined_item_text(node->predefined);
      entry.text = menu_label(text);
      if (entry.kind == MenuEntryKind::submenu) {
        // size() is the index this entry is about to get, so it is read before the push_back()
        // below.
        pending.emplace_back(node.get(), layout.entries.size());
        layout.entries.push_back(std::move(entry));
        continue;
      }
      entry.checked = entry.kind == MenuEntryKind::check && node->checked;
      // The id follows the index, so separators and submenus leave gaps: the entry at index 5 gets
      // 0x4005. The last possible id is 0x4FFF, which fits the WORD in ACCEL.
      entry.command = first_menu_command + static_cast<UINT>(layout.entries.size());
      if (node->accelerator) {
        // The label shows a shortcut only when the table holds it, so a key the layout lacks is
        // not advertised.
        if (auto accel = accelerator_entry(*node->accelerator, scan)) {
          accel->cmd = static_cast<WORD>(entry.command);
          layout.accelerators.push_back(*accel);
          entry.text += L'\t';
          entry.text += windows::widen(shortcut_text(*node->accelerator));
        }
      }
      layout.entries.push_back(std::move(entry));
    }
  }
  return layout;
}

std::vector<std::uint32_t> menu_bitmap_pixels(const Image& image, int size) {
  const auto& source = image.pixels();
  const auto side = static_cast<std::size_t>(size);
  std::vector<std::uint32_t> pixels(side * side);
  // Nearest pixel: icons are drawn for small sizes already.
  for (std::size_t y = 0; y < side; ++y) {
    // Rounds down, so the index stays below the source height: from 32 rows to 16, row 15 reads
    // row 30.
    const std::size_t from_y = y * source.height / side;
    for (std::size_t x = 0; x < side; ++x) {
      const std::size_t from_x = x * source.width / side;
      const auto* rgba = &source.rgba[(from_y * source.width + from_x) * 4];
      const std::uint8_t alpha = rgba[3];
      pixels[y * side + x] =
          std::uint32_t{alpha} << 24 | std::uint32_t{premultiply(rgba[0], alpha)} << 16 |
          std::uint32_t{premultiply(rgba[1], alpha)} << 8 | premultiply(rgba[2], alpha);
    }
  }
  return pixels;
}

}  // namespace kestor::win32
