// SPDX-License-Identifier: MIT
// Menus on Win32: the layout made from a menu tree (pure), and the menu
// backend on a real window: the bar it shows, its command ids and its
// accelerator table run by the message loop's filter.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/engine/menu_model.hpp"
#include "shell/win32/menu_layout.hpp"
#include "shell/win32/message_filters.hpp"
#include "shell/win32/win32_menus.hpp"
#include "shell/win32/win32_window.hpp"

namespace kestor::win32 {
namespace {

std::shared_ptr<MenuNode> node(MenuKind kind, std::string id, std::string text = {}) {
  auto made = std::make_shared<MenuNode>(kind, std::move(id));
  made->text = std::move(text);
  return made;
}

std::shared_ptr<MenuNode> predefined(PredefinedItem item, std::string id) {
  auto made = node(MenuKind::predefined, std::move(id));
  made->predefined = item;
  return made;
}

// The parse result is dereferenced without a test, so the text must be a shortcut that
// parse_accelerator accepts.
Accelerator accelerator(const char* text) {
  return *parse_accelerator(text);
}

// A US keyboard's answers for the characters the tests use.
std::optional<ScannedKey> us_keys(wchar_t c) {
  // The flag says whether Shift is held to type the character. "=" and "+" share one key and
  // differ only in it, which is why "Ctrl+=" is expected without FSHIFT and "Ctrl++" with it.
  if (c == L'=') return ScannedKey{VK_OEM_PLUS, false};
  if (c == L'+') return ScannedKey{VK_OEM_PLUS, true};
  if (c == L',') return ScannedKey{VK_OEM_COMMA, false};
  // No key types the character here. "Ctrl+~" ends up without a table entry for that reason, while
  // letters and digits get theirs although this function knows none of them.
  return std::nullopt;
}

// File > [Quit (Ctrl+Shift+Q), ---, Save & Close (disabled), Wrap (checked),
// Copy], Edit (empty), Zoom In (Ctrl++), Secret (Super+K)
std::shared_ptr<MenuNode> sample_menu() {
  auto quit = node(MenuKind::item, "quit", "Quit");
  quit->accelerator = accelerator("CmdOrCtrl+Shift+Q");
  // Both special characters of Win32 menu texts are in here: "&" marks the next letter as a
  // mnemonic and a tab starts the shortcut column. The layout has to double the first and turn the
  // second into a space, giving "Save && Close now".
  auto save = node(MenuKind::item, "save", "Save & Close\tnow");
  save->enabled = false;
  auto wrap = node(MenuKind::check, "wrap", "Wrap");
  wrap->checked = true;
  auto file = node(MenuKind::submenu, "file", "File");
  // EXPECT rather than ASSERT, as ASSERT macros return without a value and this function must
  // return a node.
  EXPECT_TRUE(file->insert(0, {quit, predefined(PredefinedItem::separator, "sep"), save, wrap,
                               predefined(PredefinedItem::copy, "copy")}));
  auto zoom = node(MenuKind::item, "zoom", "Zoom In");
  // The last "+" is the key itself, the first one the separator.
  zoom->accelerator = accelerator("Ctrl++");
  auto secret = node(MenuKind::item, "secret", "Secret");
  secret->accelerator = accelerator("Super+K");
  auto menu = node(MenuKind::menu, "bar");
  EXPECT_TRUE(menu->insert(0, {file, node(MenuKind::submenu, "edit", "Edit"), zoom, secret}));
  return menu;
}

// Walks the layout and the expected table side by side by index, so the order of entries is tested
// along with their contents: the whole top level comes first, then the children of File.
TEST(MenuLayout, ListsEachMenusEntriesWithTextsStatesIdsAndShortcuts) {
  const auto layout = lay_out_menu(*sample_menu(), us_keys);
  ASSERT_TRUE(layout) << layout.error().message;
  struct Expected {
    const char* id;
    MenuEntryKind kind;
    // Index of the holding submenu's entry within the same list, or MenuEntry::top for the bar.
    // Quit has parent 0 because File is entry 0.
    std::size_t parent;
    const wchar_t* text;
    bool enabled;
    bool checked;
  };
  constexpr auto top = MenuEntry::top;
  using enum MenuEntryKind;
  const std::vector<Expected> expected = {
      {"file", submenu, top, L"File", true, false},
      {"edit", submenu, top, L"Edit", true, false},
      {"zoom", command, top, L"Zoom In\tCtrl++", true, false},
      // No accelerator table holds the Super key: no shortcut shown.
      {"secret", command, top, L"Secret", true, false},
      {"quit", command, 0, L"Quit\tCtrl+Shift+Q", true, false},
      {"sep", separator, 0, L"", true, false},
      {"save", command, 0, L"Save && Close now", false, false},
      {"wrap", check, 0, L"Wrap", true, true},
      {"copy", command, 0, L"Copy", true, false},
  };
  // Stops the test on a wrong count, since the loop below indexes both lists with the same number.
  ASSERT_EQ(layout->entries.size(), expected.size());
  std::vector<UINT> commands;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& entry = layout->entries[i];
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(entry.node->id, expected[i].id);
    EXPECT_EQ(entry.kind, expected[i].kind);
    EXPECT_EQ(entry.parent, expected[i].parent);
    EXPECT_EQ(entry.text, expected[i].text);
    EXPECT_EQ(entry.enabled, expected[i].enabled);
    EXPECT_EQ(entry.checked, expected[i].checked);
    // Submenus and separators cannot be chosen, so their command stays 0; commands and check items
    // each need an id of their own.
    const bool has_command = entry.kind == command || entry.kind == check;
    EXPECT_EQ(entry.command != 0, has_command);
    if (!has_command) continue;
    EXPECT_GE(entry.command, first_menu_command);
    // The id must lead back to the very same node, as an id is what a WM_COMMAND message carries
    // when an item is chosen.
    EXPECT_EQ(layout->node_for(entry.command), entry.node);
    commands.push_back(entry.command);
  }
  // Sorting puts equal ids next to each other, where std::unique would drop one and return an
  // earlier end. Two items with one id could not be told apart when chosen.
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(std::unique(commands.begin(), commands.end()), commands.end());
  // Neither 0, the mark of an entry without a command, nor an id beyond those handed out finds a
  // node.
  EXPECT_EQ(layout->node_for(0), nullptr);
  EXPECT_EQ(layout->node_for(first_menu_command + 1000), nullptr);

  // Zoom In (Ctrl, and Shift that "+" takes here) and Quit.
  ASSERT_EQ(layout->accelerators.size(), 2u);
  // Accelerators follow the order of the entries: Zoom In is entry 2 and Quit entry 4. Secret has
  // a shortcut but no place in the table.
  const auto& zoom = layout->accelerators[0];
  EXPECT_EQ(zoom.fVirt, FVIRTKEY | FCONTROL | FSHIFT);
  EXPECT_EQ(zoom.key, VK_OEM_PLUS);
  EXPECT_EQ(layout->node_for(zoom.cmd)->id, "zoom");
  const auto& quit = layout->accelerators[1];
  EXPECT_EQ(quit.fVirt, FVIRTKEY | FCONTROL | FSHIFT);
  // Virtual-key codes of letters equal their uppercase ASCII codes.
  EXPECT_EQ(quit.key, 'Q');
  EXPECT_EQ(layout->node_for(quit.cmd)->id, "quit");
}

TEST(MenuLayout, AcceleratorEntriesForEachKindOfKey) {
  struct Case {
    const char* accelerator;
    // The expected fVirt flags and key, or nothing when the shortcut cannot be put in an
    // accelerator table. FVIRTKEY is in each pair because the key is a virtual-key code, not a
    // character.
    std::optional<std::pair<BYTE, WORD>> entry;
  };
  const std::vector<Case> cases = {
      {"Ctrl+A", std::pair<BYTE, WORD>(FVIRTKEY | FCONTROL, 'A')},
      {"Alt+7", std::pair<BYTE, WORD>(FVIRTKEY | FALT, '7')},
      {"F24", std::pair<BYTE, WORD>(FVIRTKEY, VK_F24)},
      {"Shift+F1", std::pair<BYTE, WORD>(FVIRTKEY | FSHIFT, VK_F1)},
      {"Ctrl+PageDown", std::pair<BYTE, WORD>(FVIRTKEY | FCONTROL, VK_NEXT)},
      {"Esc", std::pair<BYTE, WORD>(FVIRTKEY, VK_ESCAPE)},
      {"Ctrl+Alt+Delete", std::pair<BYTE, WORD>(FVIRTKEY | FCONTROL | FALT, VK_DELETE)},
      {"Ctrl+,", std::pair<BYTE, WORD>(FVIRTKEY | FCONTROL, VK_OEM_COMMA)},
      {"Ctrl+=", std::pair<BYTE, WORD>(FVIRTKEY | FCONTROL, VK_OEM_PLUS)},
      // Not on this keyboard; the Super key.
      {"Ctrl+~", std::nullopt},
      {"Super+A", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto entry = accelerator_entry(accelerator(text), us_keys);
    // Both must be present or both absent. Once the next line has skipped the absent ones, the
    // expected pair can be dereferenced too.
    ASSERT_EQ(entry.has_value(), expected.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->fVirt, expected->first);
    EXPECT_EQ(entry->key, expected->second);
  }
  // Modifiers are written in the fixed order Ctrl, Alt, Shift and with capitals, whatever order
  // and case the shortcut was given in.
  EXPECT_EQ(shortcut_text(accelerator("shift+alt+ctrl+f5")), "Ctrl+Alt+Shift+F5");
}

TEST(MenuLayout, RefusesAMenuOfTooManyEntriesBeforeMakingAny) {
  // Each level holds the next twice: 14 levels of few nodes stand for
  // 2 + 4 + ... + 2^14 entries.
  auto level = node(MenuKind::submenu, "leaf", "Leaf");
  for (int depth = 0; depth < 14; ++depth) {
    auto above = node(MenuKind::submenu, "level" + std::to_string(depth), "Level");
    // The same child goes in twice, so entries double at each level while only one node is added.
    // With the single top entry the menu unfolds to 1 + 2 + ... + 16384 = 32767 entries, made from
    // 16 nodes. A limit that counted distinct nodes would let it through.
    ASSERT_TRUE(above->insert(0, {level, level}));
    level = above;
  }
  auto menu = node(MenuKind::menu, "huge");
  ASSERT_TRUE(menu->insert(0, {level}));
  const auto layout = lay_out_menu(*menu, us_keys);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().message, "menu `huge` has more than 4096 entries");
}

TEST(MenuLayout, BitmapsArePremultipliedBgraScaledToTheSize) {
  // 2x1: opaque red, half-transparent white.
  const Image image(SystemServices::DecodedImage{{255, 0, 0, 255, 255, 255, 255, 128}, 2, 1});
  // The source is neither square nor of the target size: its one row fills four rows, and each of
  // its two columns becomes two.
  const auto pixels = menu_bitmap_pixels(image, 4);
  ASSERT_EQ(pixels.size(), 16u);
  for (int y = 0; y < 4; ++y) {
    // Pixels read as 0xAARRGGBB, which is B, G, R, A in memory on a little-endian machine. Opaque
    // red keeps its full value.
    EXPECT_EQ(pixels[y * 4 + 0], 0xFFFF0000u);
    EXPECT_EQ(pixels[y * 4 + 1], 0xFFFF0000u);
    // Premultiplied, each colour channel is scaled by alpha: 255 * 128 / 255 = 128, or 0x80, the
    // same as the alpha byte. Without that step the value would be 0x80FFFFFF.
    EXPECT_EQ(pixels[y * 4 + 2], 0x80808080u);
    EXPECT_EQ(pixels[y * 4 + 3], 0x80808080u);
  }
}

// A top-level window standing for a Kestor window.
class TestWindow final : public Win32WebWindow {
 public:
  TestWindow() {
    WNDCLASSW window_class{};
    // The default procedure does nothing with WM_COMMAND, so an activation that a test sees comes
    // from the backend's own handling of the window's messages.
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KestorMenuTestWindow";
    // The result is not looked at: from the second window on, registering fails because the class
    // already exists, and the first registration serves them as well.
    RegisterClassW(&window_class);
    // Made without WS_VISIBLE, so the window stays hidden until a test shows it. A failure leaves
    // a null handle.
    m_hwnd = CreateWindowExW(0, window_class.lpszClassName, L"Kestor", WS_OVERLAPPEDWINDOW, 0, 0,
                             400, 300, nullptr, nullptr, window_class.hInstance, nullptr);
  }
  ~TestWindow() override { destroy(); }

  HWND hwnd() const override { return m_hwnd; }
  std::string_view label() const override { return "main"; }
  std::string url() const override { return {}; }
  // Kept instead of run, so that a test can see which script a predefined item sent to the page.
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }
  void load_url(std::string) override {}
  std::string title() const override { return "Kestor"; }
  WindowFlags flags() const override { return {}; }
  WindowGeometry geometry() const override { return {}; }
  ColorScheme theme() const override { return ColorScheme::light; }
  // Clearing the handle makes a second call harmless, which is needed as the destructor calls this
  // again after a test has done so. From then on hwnd() is null.
  void destroy() override {
    if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
  }

  std::vector<std::string> scripts;

 private:
  HWND m_hwnd = nullptr;
};

std::wstring item_text(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  // Looked up by position, as separators and submenus have no command id to ask by. The buffer
  // starts zeroed, so a failed lookup gives an empty string, and a text over 127 characters is
  // cut.
  GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return text;
}

// Sends a key press through the loop's filters with these modifiers held.
bool press(MessageFilters& filters, HWND target, WORD key, bool control, bool shift) {
  BYTE keys[256] = {};
  // The high bit marks a key as down. The general and the left-hand code are both set, so the
  // modifier looks held whichever of them is asked for.
  if (control) keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
  if (shift) keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
  // Accelerator translation reads modifiers from the thread's keyboard state, not from the
  // message, so this must come before the filters run.
  SetKeyboardState(keys);
  MSG message{};
  message.hwnd = target;
  message.message = WM_KEYDOWN;
  message.wParam = key;
  // A repeat count of 1 in the low word: a single press.
  message.lParam = 1;
  const bool handled = filters.run(message);
  BYTE none[256] = {};
  // Releases the modifiers again; otherwise they would still look held in the next press or in a
  // later test.
  SetKeyboardState(none);
  return handled;
}

TEST(Win32Menus, ShowsTheBarAndActivatesItsItemsByCommandAndShortcut) {
  TestWindow window;
  ASSERT_NE(window.hwnd(), nullptr);
  // Declared before the backend that is given it, so it is destroyed after the backend.
  MessageFilters filters;
  auto menus = make_menu_backend(filters);
  ASSERT_NE(menus, nullptr);
  std::vector<std::string> activated;
  menus->set_activation_handler(
      [&](const std::shared_ptr<MenuNode>& item) { activated.push_back(item->id); });

  const auto menu = sample_menu();
  ASSERT_TRUE(menus->set_window_menu(window, menu));
  HMENU bar = GetMenu(window.hwnd());
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 4);
  EXPECT_EQ(item_text(bar, 0), L"File");
  EXPECT_EQ(item_text(bar, 2), L"Zoom In\tCtrl++");
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(item_text(file, 0), L"Quit\tCtrl+Shift+Q");
  EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(file, 2, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(file, 3, MF_BYPOSITION) & MF_CHECKED);

  // A choice in the bar: its command reaches the window, and the handler
  // gets the node; a check item shows its new state.
  const UINT quit = GetMenuItemID(file, 0);
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(quit, 0), 0);
  // Replaces the first handler. If both were kept, "wrap" would be recorded twice and the
  // comparison below would fail.
  menus->set_activation_handler([&](const std::shared_ptr<MenuNode>& item) {
    activated.push_back(item->id);
    // The handler changes only the node. Wrap starts checked, so its mark must be gone from the
    // real menu after the message, without a new call to set_window_menu.
    if (item->kind == MenuKind::check) item->checked = !item->checked;
  });
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(GetMenuItemID(file, 3), 0), 0);
  EXPECT_FALSE(GetMenuState(file, 3, MF_BYPOSITION) & MF_CHECKED);
  // A disabled item does nothing; a predefined one acts by itself.
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(GetMenuItemID(file, 2), 0), 0);
  // Position 4 is Copy. It shows up as a script in the window and is absent from the activated
  // list.
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(GetMenuItemID(file, 4), 0), 0);
  EXPECT_EQ(window.scripts, std::vector<std::string>{"document.execCommand('copy')"});
  EXPECT_EQ(activated, (std::vector<std::string>{"quit", "wrap"}));

  // The shortcut, through the loop's filters; the same key without Shift is
  // not it.
  activated.clear();
  // False means that no filter took the message, so the loop would go on to dispatch it to the
  // window.
  EXPECT_FALSE(press(filters, window.hwnd(), 'Q', true, false));
  EXPECT_TRUE(press(filters, window.hwnd(), 'Q', true, true));
  EXPECT_EQ(activated, std::vector<std::string>{"quit"});

  // No bar: no menu, and the shortcut is gone with it.
  ASSERT_TRUE(menus->set_window_menu(window, nullptr));
  EXPECT_EQ(GetMenu(window.hwnd()), nullptr);
  activated.clear();
  // The very press that was taken above now passes through, which shows that the accelerator table
  // went away together with the bar.
  EXPECT_FALSE(press(filters, window.hwnd(), 'Q', true, true));
  EXPECT_TRUE(activated.empty());
}

TEST(Win32Menus, PopupGivesTheChosenItemToTheHandler) {
  TestWindow window;
  ShowWindow(window.hwnd(), SW_SHOW);
  MessageFilters filters;
  auto menus = make_menu_backend(filters);
  std::vector<std::string> activated;
  menus->set_activation_handler(
      [&](const std::shared_ptr<MenuNode>& item) { activated.push_back(item->id); });
  auto menu = node(MenuKind::menu, "context");
  ASSERT_TRUE(menu->insert(
      0, {node(MenuKind::item, "first", "First"), node(MenuKind::item, "second", "Second")}));
  // Returns before the menu is open, so nothing is chosen until the loop below dispatches
  // messages.
  ASSERT_TRUE(menus->popup(window, menu, PhysicalPosition{10, 10}));
  // The menu opens from the message loop; once it is open, the keys that
  // choose its second item.
  static HWND target = nullptr;
  // A TIMERPROC is a plain function pointer, so the lambda cannot capture the window; the handle
  // reaches it through a static variable.
  target = window.hwnd();
  // Without a window the system picks the timer's id and hands it to the callback. The 300 ms
  // leave the menu time to open before the keys arrive.
  SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR timer, DWORD) {
    // Makes the timer fire once; left running, it would post the three keys again every 300 ms.
    KillTimer(nullptr, timer);
    // A fresh popup has nothing selected: the first Down selects First, the second moves to
    // Second, and Return chooses it.
    for (const WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(target, WM_KEYDOWN, key, 1);
  });
  // Ends the wait after ten seconds if no choice has arrived, so that the comparison after the
  // loop reports it.
  const DWORD until = GetTickCount() + 10000;
  MSG message;
  while (activated.empty() && GetTickCount() < until) {
    // Peeking returns at once when the queue is empty, so the loop gets back to its time limit;
    // the short sleep keeps it from spinning.
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    } else {
      Sleep(10);
    }
  }
  EXPECT_EQ(activated, std::vector<std::string>{"second"});
}

TEST(Win32Menus, RefusesWindowsItCannotShowMenusIn) {
  TestWindow window;
  // Leaves the object and its label in place but its handle null. Both calls must return an error
  // that names the window by that label.
  window.destroy();
  MessageFilters filters;
  auto menus = make_menu_backend(filters);
  const auto shown = menus->set_window_menu(window, sample_menu());
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message, "window `main` cannot show a menu bar");
  const auto popped = menus->popup(window, sample_menu(), std::nullopt);
  ASSERT_FALSE(popped);
  EXPECT_EQ(popped.error().message, "window `main` is not shown");
}

}  // namespace
}  // namespace kestor::win32
