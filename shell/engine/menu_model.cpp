// SPDX-License-Identifier: MIT
#include "shell/engine/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kestor {
namespace {

// Translates between menu enum values and their names, parses shortcut text, and builds, edits,
// searches and destroys trees of shared menu nodes. A node owns its items through shared pointers,
// while an item points back to its holders with raw pointers; insertion, removal and destruction
// must change both sides together, because the depth check climbs the back pointers. Insertion
// makes its checks before its first change and refuses cycles, which the chain measurement needs
// in order to end. Walks keep their own stack on the heap instead of recursing. Shortcut text is
// split at its plus signs, its modifiers set flags, and the last part becomes the canonical key.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kind_names = {{
    {MenuKind::menu, "menu"},
    {MenuKind::submenu, "submenu"},
    {MenuKind::item, "item"},
    {MenuKind::check, "check"},
    {MenuKind::icon, "icon"},
    {MenuKind::predefined, "predefined"},
}};

struct PredefinedName {
  PredefinedItem item;
  std::string_view name;
  std::string_view text;
};
// The separator has an empty text, so a caller of predefined_item_text cannot tell it from a value
// that is not in this table.
constexpr std::array<PredefinedName, 12> predefined_names = {{
    {PredefinedItem::separator, "separator", ""},
    {PredefinedItem::copy, "copy", "Copy"},
    {PredefinedItem::cut, "cut", "Cut"},
    {PredefinedItem::paste, "paste", "Paste"},
    {PredefinedItem::select_all, "select_all", "Select All"},
    {PredefinedItem::undo, "undo", "Undo"},
    {PredefinedItem::redo, "redo", "Redo"},
    {PredefinedItem::minimize, "minimize", "Minimize"},
    {PredefinedItem::maximize, "maximize", "Maximize"},
    {PredefinedItem::fullscreen, "fullscreen", "Toggle Full Screen"},
    {PredefinedItem::close_window, "close_window", "Close Window"},
    {PredefinedItem::quit, "quit", "Quit"},
}};

// The spelling here is the canonical one that canonical_key returns: "pageup" matches without
// regard to case and comes back as "PageUp".
constexpr std::array<std::string_view, 15> named_keys = {
    "Enter", "Escape", "Tab",      "Space", "Backspace", "Delete", "Insert", "Home",
    "End",   "PageUp", "PageDown", "Up",    "Down",      "Left",   "Right"};

bool same_text(std::string_view a, std::string_view b) {
  // The four-iterator form also compares the lengths, so "Ctrl" does not match "Ctrlx" and neither
  // range is read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts are needed because std::tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// `key` must not be empty, since the function-key test reads its first character;
// parse_accelerator turns an empty key away before it calls this.
std::optional<std::string> canonical_key(std::string_view key) {
  if (key.size() == 1) {
    const auto c = static_cast<unsigned char>(key[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    // A space is not a graphic character, so a literal " " is refused here and the key has to be
    // written as "Space".
    if (std::isgraph(c)) return std::string(key);
    return std::nullopt;
  }
  for (const auto name : named_keys)
    if (same_text(key, name)) return std::string(name);
  if (same_text(key, "Return")) return std::string("Enter");
  if (same_text(key, "Esc")) return std::string("Escape");
  // One-character keys have returned by now, so key[1] exists, and the length limit keeps the
  // number at two digits. "f12" gives 1, then 1 * 10 + 2 = 12, and returns "F12"; "F05" fails on
  // its leading zero and "F25" on the range.
  if (key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int number = 0;
    for (const char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && key[1] != '0')
      return std::string(1, 'F').append(std::to_string(number));
  }
  return std::nullopt;
}

// The most containers on one chain that starts at `start` (a container) and
// goes on through `next` (holders upward or items downward), `start`
// included. Each node is measured once, so shared nodes cost nothing more.
template <class Next>
std::size_t longest_chain(const MenuNode& start, const Next& next) {
  if (!start.is_container()) return 0;
  std::unordered_map<const MenuNode*, std::size_t> length;
  // This is a stack: a node stays on it until all the containers next to it are measured, so it is
  // usually looked at twice, once to push them and once to add itself. For a chain of A, B and C
  // that starts at A, C gets 1, B gets 2 and A gets 3. The links must have no cycle, or the loop
  // would not end.
  std::vector<const MenuNode*> pending{&start};
  while (!pending.empty()) {
    const auto* node = pending.back();
    // A node reached along two chains can be pushed twice before it is measured; the later copy is
    // dropped here.
    if (length.contains(node)) {
      pending.pop_back();
      continue;
    }
    bool measured = true;
    std::size_t longest = 0;
    // One unmeasured neighbour is enough to put the node off, and `longest` is then thrown away
    // and worked out again on the next look.
    next(*node, [&](const MenuNode& other) {
      if (!other.is_container()) return;
      if (const auto found = length.find(&other); found != length.end()) {
        longest = std::max(longest, found->second);
      } else {
        pending.push_back(&other);
        measured = false;
      }
    });
    if (measured) {
      pending.pop_back();
      length.emplace(node, longest + 1);
    }
  }
  return length.at(&start);
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [known, name] : kind_names)
    if (known == kind) return name;
  return "item";
}

// Names must match exactly, case included, unlike the modifier and key names of accelerators.
std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const auto& [kind, known] : kind_names)
    if (known == name) return kind;
  return std::nullopt;
}

std::optional<PredefinedItem> predefined_item_from_name(std::string_view name) {
  for (const auto& entry : predefined_names)
    if (entry.name == name) return entry.item;
  return std::nullopt;
}

std::string_view predefined_item_text(PredefinedItem item) {
  for (const auto& entry : predefined_names)
    if (entry.item == item) return entry.text;
  return {};
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return make_error("invalid accelerator \"" + std::string(text) + "\": " + std::string(why));
  };
  Accelerator accelerator;
  // The "+" key is written last, after its own separator: "Ctrl++".
  std::string_view body = text;
  // Splitting at each "+" would lose a key that is itself "+", so it is set aside first. "Ctrl++"
  // leaves the body "Ctrl" and gives the parts "Ctrl" and "+"; "Ctrl+++" leaves "Ctrl+", whose
  // empty second part is then refused as a modifier.
  std::optional<std::string_view> plus_key;
  if (text == "+") {
    plus_key = text;
    body = {};
  } else if (text.ends_with("++")) {
    plus_key = text.substr(text.size() - 1);
    body = text.substr(0, text.size() - 2);
  }
  std::vector<std::string_view> parts;
  // Empty text has no plus key and still enters the loop, which adds one empty part. `parts`
  // therefore has at least one element, and parts.back() below is valid even for "".
  if (!body.empty() || !plus_key) {
    while (true) {
      const auto plus = body.find('+');
      parts.push_back(body.substr(0, plus));
      if (plus == std::string_view::npos) break;
      body.remove_prefix(plus + 1);
    }
  }
  if (plus_key) parts.push_back(*plus_key);
  // All parts but the last are modifiers. Naming one twice, as in "Ctrl+Control+Q", just sets the
  // same flag again.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto part = parts[i];
    if (same_text(part, "Ctrl") || same_text(part, "Control") || same_text(part, "CmdOrCtrl") ||
        same_text(part, "CommandOrControl")) {
      accelerator.control = true;
    } else if (same_text(part, "Shift")) {
      accelerator.shift = true;
    } else if (same_text(part, "Alt") || same_text(part, "Option")) {
      accelerator.alt = true;
    } else if (same_text(part, "Super") || same_text(part, "Cmd") || same_text(part, "Command") ||
               same_text(part, "Meta")) {
      accelerator.super = true;
    } else if (part.empty()) {
      return fail("empty modifier");
    } else {
      return fail("unknown modifier `" + std::string(part) + "`");
    }
  }
  const auto last = parts.back();
  // Text that ends in a single separator, such as "Ctrl+", arrives here with an empty last part.
  if (last.empty()) return fail("no key");
  auto key = canonical_key(last);
  if (!key) return fail("unknown key `" + std::string(last) + "`");
  accelerator.key = std::move(*key);
  return accelerator;
}

MenuNode::~MenuNode() {
  // Items that only this node holds are taken apart here, one at a time,
  // rather than by each destructor destroying its own items in turn.
  auto pending = std::move(m_items);
  m_items.clear();
  // Items that something else still holds live on after this node, so they must not keep a pointer
  // to it. An item that sits here twice is met twice and loses one entry each time.
  for (const auto& item : pending) item->forget_holder(this);
  while (!pending.empty()) {
    auto node = std::move(pending.back());
    pending.pop_back();
    // A count of one means that `node` is the last owner. Otherwise the item keeps its own items,
    // and only this reference is dropped. An item that is in `pending` twice is passed over the
    // first time and taken apart the second.
    if (node.use_count() != 1) continue;
    for (auto& item : node->m_items) {
      item->forget_holder(node.get());
      pending.push_back(std::move(item));
    }
    // The moved-from pointers are null, and the destructor of `node`, which runs at the end of
    // this turn, would call through them. With the list empty it has nothing left to do, so
    // destructors do not nest along the tree.
    node->m_items.clear();
  }
}

// Marks nodes as seen when they are pushed, so a submenu shared by several menus is expanded once.
// The walk starts with this node itself, which is how insert also catches a menu put directly into
// itself.
bool MenuNode::reaches(const MenuNode& other) const {
  std::unordered_set<const MenuNode*> seen{this};
  std::vector<const MenuNode*> pending{this};
  while (!pending.empty()) {
    const auto* node = pending.back();
    pending.pop_back();
    if (node == &other) return true;
    for (const auto& item : node->m_items)
      if (seen.insert(item.get()).second) pending.push_back(item.get());
  }
  return false;
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view node_id) const {
  // A node met again was searched in full the first time.
  std::unordered_set<const MenuNode*> searched;
  // Each entry is a node and the index of its next item to look at, so the walk can resume a list
  // after going down into one of its submenus. That keeps the order depth first, as a reader goes
  // through the menu from top to bottom.
  std::vector<std::pair<const MenuNode*, std::size_t>> path{{this, 0}};
  while (!path.empty()) {
    auto& [node, next] = path.back();
    if (next == node->m_items.size()) {
      path.pop_back();
      continue;
    }
    // The index moves on before anything is pushed, because emplace_back may reallocate `path` and
    // leave `node` and `next` dangling. `item` refers into the node's own list and stays valid.
    const auto& item = node->m_items[next++];
    if (item->id == node_id) return item;
    if (!item->m_items.empty() && searched.insert(item.get()).second)
      path.emplace_back(item.get(), 0);
  }
  return nullptr;
}

// Climbs through the holders; a submenu that sits in several menus gets the depth of its deepest
// place.
std::size_t MenuNode::depth_from_top() const {
  return longest_chain(*this, [](const MenuNode& node, const auto& visit) {
    for (const auto* holder : node.m_holders) visit(*holder);
  });
}

// Removes a single entry even when there are more, since a node that sits twice in one holder has
// two entries and the other place still counts.
void MenuNode::forget_holder(const MenuNode* holder) {
  if (const auto it = std::find(m_holders.begin(), m_holders.end(), holder); it != m_holders.end())
    m_holders.erase(it);
}

Result<void> MenuNode::insert(std::size_t position,
                              const std::vector<std::shared_ptr<MenuNode>>& nodes) {
  if (!is_container()) return make_error("menu item `" + id + "` cannot hold items");
  // A position equal to the number of items is valid and appends.
  if (position > m_items.size())
    return make_error("position " + std::to_string(position) + " is out of range for a menu of " +
                      std::to_string(m_items.size()) + " items");
  // Measured at the first container and reused for the rest, as nothing changes during the checks.
  // Plain items add no level, so inserting only those skips the climb.
  std::optional<std::size_t> above;
  for (const auto& node : nodes) {
    if (node->kind == MenuKind::menu)
      return make_error("menu `" + node->id + "` cannot be an item; use a submenu");
    if (node->reaches(*this))
      return make_error("submenu `" + node->id + "` cannot be put inside itself");
    if (!node->is_container()) continue;
    if (!above) above = depth_from_top();
    const auto below = longest_chain(*node, [](const MenuNode& next, const auto& visit) {
      for (const auto& item : next.items()) visit(*item);
    });
    // `above` counts this node and `below` counts the inserted one, so the sum is the whole chain.
    // With 30 levels down to here, a submenu of two levels makes 32 and fits, while one of three
    // makes 33 and is refused.
    if (*above + below > max_menu_depth)
      return make_error("submenu `" + node->id + "` would nest menus more than " +
                        std::to_string(max_menu_depth) + " levels deep");
  }
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), nodes.begin(),
                 nodes.end());
  // One entry per place: a node listed twice in `nodes` gets two, which matches what forget_holder
  // takes away.
  for (const auto& node : nodes) node->m_holders.push_back(this);
  return {};
}

// The returned pointer may be the last owner, in which case the node goes away when the caller
// drops it.
std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
  if (position >= m_items.size()) return nullptr;
  auto node = std::move(m_items[position]);
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(position));
  node->forget_holder(this);
  return node;
}

// The insert results are dropped because none of its refusals can apply: the nodes are new, the
// position is 0 and the menus nest two levels deep. Ids are drawn in reading order, first the
// menu, then each submenu followed by its entries.
std::shared_ptr<MenuNode> make_default_menu(const std::function<std::string()>& next_id) {
  const auto submenu = [&](std::string_view text, std::initializer_list<PredefinedItem> entries) {
    auto node = std::make_shared<MenuNode>(MenuKind::submenu, next_id());
    node->text = text;
    std::vector<std::shared_ptr<MenuNode>> items;
    for (const auto entry : entries) {
      auto item = std::make_shared<MenuNode>(MenuKind::predefined, next_id());
      item->predefined = entry;
      item->text = predefined_item_text(entry);
      items.push_back(std::move(item));
    }
    (void)node->insert(0, items);
    return node;
  };
  using enum PredefinedItem;
  auto menu = std::make_shared<MenuNode>(MenuKind::menu, next_id());
  (void)menu->insert(
      0, {
             submenu("File", {close_window, separator, quit}),
             submenu("Edit", {undo, redo, separator, cut, copy, paste, separator, select_all}),
             submenu("View", {fullscreen}),
             submenu("Window", {minimize, maximize, separator, close_window}),
         });
  return menu;
}

}  // namespace kestor
