// SPDX-License-Identifier: MIT
#include "shell/win32/win32_menus.hpp"

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/menu_layout.hpp"
#include "shell/win32/win32_window.hpp"

namespace kestor::win32 {
namespace {

// Gives windows native menu bars and popup menus and carries out what is chosen in them. A menu
// tree is laid out as a flat list of entries with command numbers, and build() turns that list
// into a system menu. Choices from a bar or its shortcuts come back as WM_COMMAND through a window
// subclass, those from a popup as the result of the call that shows it. Both look the number up in
// the layout and end in activate(). The state of each window is kept under its handle, from the
// first menu it is given until WM_NCDESTROY.
constexpr UINT_PTR subclass_id = 0x4b4d;  // one subclass per window, whatever its menus

// VkKeyScanW gives the virtual key in the low byte and the modifiers in the high byte: 1 Shift, 2
// Ctrl, 4 Alt, so the mask 6 finds Ctrl or Alt. On a US layout `+` gives VK_OEM_PLUS with 1, so
// the key needs Shift; a character typed with AltGr gives 6 and is refused.
std::optional<ScannedKey> scan_key(wchar_t c) {
  const SHORT scanned = VkKeyScanW(c);
  // No key makes it, or only with Ctrl or Alt held as well.
  if (scanned == -1 || (HIBYTE(scanned) & 6) != 0) return std::nullopt;
  return ScannedKey{LOBYTE(scanned), (HIBYTE(scanned) & 1) != 0};
}

// A menu made from a layout, with the bitmaps its items show (which the menu
// does not free).
struct BuiltMenu {
  HMENU menu = nullptr;
  std::vector<HBITMAP> bitmaps;

  // Takes the submenus along, as DestroyMenu is recursive. The fields are reset, so a second call
  // does nothing.
  void destroy() {
    if (menu != nullptr) DestroyMenu(menu);
    for (const auto bitmap : bitmaps) DeleteObject(bitmap);
    menu = nullptr;
    bitmaps.clear();
  }
};

// The caller owns the bitmap. On null, build() shows the item without its icon.
HBITMAP make_bitmap(const Image& image) {
  const int size = GetSystemMetrics(SM_CXSMICON);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  const auto pixels = menu_bitmap_pixels(image, size);
  // Rows of 32-bit pixels have no padding: at size 16 a row is 64 bytes and the whole bitmap 1024.
  // The copy is as long as the vector, so menu_bitmap_pixels() must not return more than size *
  // size pixels.
  std::memcpy(bits, pixels.data(), pixels.size() * sizeof(pixels[0]));
  return bitmap;
}

// One pass is enough only because a submenu's entry comes before its children, which name it by
// index. With File at 0 and Open with parent 0, submenus[0] is made in the first round and Open
// goes into it in the second.
BuiltMenu build(const MenuLayout& layout, bool popup) {
  BuiltMenu built;
  built.menu = popup ? CreatePopupMenu() : CreateMenu();
  std::vector<HMENU> submenus(layout.entries.size(), nullptr);
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const auto& entry = layout.entries[i];
    HMENU parent = entry.parent == MenuEntry::top ? built.menu : submenus[entry.parent];
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
    if (entry.kind == MenuEntryKind::separator) {
      item.fType = MFT_SEPARATOR;
    } else {
      item.fMask |= MIIM_STRING;
      item.fType = MFT_STRING;
      // The structure wants a mutable pointer, but InsertMenuItemW only reads the text and makes
      // its own copy.
      item.dwTypeData = const_cast<wchar_t*>(entry.text.c_str());
      item.fState = (entry.enabled ? MFS_ENABLED : MFS_DISABLED) |
                    (entry.checked ? MFS_CHECKED : MFS_UNCHECKED);
      item.wID = entry.command;
    }
    if (entry.kind == MenuEntryKind::submenu) {
      submenus[i] = CreatePopupMenu();
      item.fMask |= MIIM_SUBMENU;
      // From its insertion on, the submenu belongs to its parent, so only the top menu's handle
      // needs keeping.
      item.hSubMenu = submenus[i];
    }
    if (entry.node->kind == MenuKind::icon && entry.node->icon) {
      if (HBITMAP bitmap = make_bitmap(*entry.node->icon)) {
        built.bitmaps.push_back(bitmap);
        item.fMask |= MIIM_BITMAP;
        item.hbmpItem = bitmap;
      }
    }
    // By position, and the position is the current item count: each entry goes at the end, which
    // keeps the layout's order.
    InsertMenuItemW(parent, static_cast<UINT>(GetMenuItemCount(parent)), TRUE, &item);
  }
  return built;
}

bool same_class(HWND a, HWND b) {
  return GetClassLongPtrW(a, GCW_ATOM) == GetClassLongPtrW(b, GCW_ATOM);
}

// The filter and the subclasses hold this object's address, so it must stay in place, and
// `filters` must outlive it. There is no lock: everything runs on the windows' thread.
class Win32Menus final : public MenuBackend {
 public:
  explicit Win32Menus(MessageFilters& filters) : m_filters(filters) {
    m_filter = m_filters.add([this](MSG& message) { return translate(message); });
  }
  // The windows may outlive this object, so whatever points back to it is taken off first. A bar
  // is detached from its window before its menu is destroyed.
  ~Win32Menus() override {
    m_filters.remove(m_filter);
    for (auto& [hwnd, state] : m_windows) {
      RemoveWindowSubclass(hwnd, on_message, subclass_id);
      if (GetMenu(hwnd) == state.bar.menu) SetMenu(hwnd, nullptr);
      release(state);
    }
  }

  void set_activation_handler(ActivationHandler handler) override {
    m_handler = std::move(handler);
  }

  // Lays out and builds the new bar before touching the old one, so an error leaves the window
  // with the bar and shortcuts it had. A null `menu` removes the bar.
  Result<void> set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) override {
    HWND hwnd = window_handle(window);
    if (hwnd == nullptr)
      return make_error("window `" + std::string(window.label()) + "` cannot show a menu bar");
    MenuLayout layout;
    if (menu) {
      auto laid_out = lay_out_menu(*menu, scan_key);
      if (!laid_out) return laid_out.error();
      layout = std::move(*laid_out);
    }
    auto& state = attach(window, hwnd);
    BuiltMenu bar = menu ? build(layout, false) : BuiltMenu{};
    HACCEL accels = layout.accelerators.empty()
                        ? nullptr
                        : CreateAcceleratorTableW(layout.accelerators.data(),
                                                  static_cast<int>(layout.accelerators.size()));
    if (!SetMenu(hwnd, bar.menu)) {
      bar.destroy();
      if (accels != nullptr) DestroyAcceleratorTable(accels);
      return make_error("window `" + std::string(window.label()) + "` cannot show a menu bar");
    }
    // Only now, when SetMenu has detached the old bar, may it be destroyed. This also clears the
    // layout, so it has to come before the new values are stored.
    release(state);
    state.bar = std::move(bar);
    state.accels = accels;
    state.layout = std::move(layout);
    DrawMenuBar(hwnd);
    return {};
  }

  // `menu` must not be null. A layout error reaches the caller here; success means only that the
  // popup is queued.
  Result<void> popup(Window& window, std::shared_ptr<MenuNode> menu,
                     std::optional<PhysicalPosition> position) override {
    HWND hwnd = window_handle(window);
    if (hwnd == nullptr || !IsWindowVisible(hwnd))
      return make_error("window `" + std::string(window.label()) + "` is not shown");
    auto layout = lay_out_menu(*menu, scan_key);
    if (!layout) return layout.error();
    auto& state = attach(window, hwnd);
    // A second popup asked for before the first is shown replaces it. Two messages are then
    // waiting; the first shows the newer menu and the second finds nothing to show.
    state.popup = Popup{std::move(*layout), position};
    // Shown from the message loop: the menu runs a loop of its own until it
    // closes, which the caller (a command) should not wait for.
    PostMessageW(hwnd, popup_message(), 0, 0);
    return {};
  }

 private:
  struct Popup {
    MenuLayout layout;
    // Relative to the window's client area; without one the menu opens at the mouse pointer.
    std::optional<PhysicalPosition> position;
  };
  struct WindowMenus {
    Window* window = nullptr;
    BuiltMenu bar;
    HACCEL accels = nullptr;
    MenuLayout layout;
    std::optional<Popup> popup;
    // The style and placement to go back to from full screen.
    std::optional<std::pair<LONG_PTR, WINDOWPLACEMENT>> windowed;
  };

  // A registered message has a number of its own across the system, so it cannot clash with the
  // WM_USER or WM_APP messages of the window's own procedure.
  static UINT popup_message() {
    static const UINT message = RegisterWindowMessageW(L"kestor-menu-popup");
    return message;
  }

  static HWND window_handle(Window& window) {
    auto* native = dynamic_cast<Win32WebWindow*>(&window);
    HWND hwnd = native != nullptr ? native->hwnd() : nullptr;
    return hwnd != nullptr && IsWindow(hwnd) ? hwnd : nullptr;
  }

  // Subclasses the window only when its entry is new; later calls just refresh the window pointer.
  // The reference stays valid until the entry is erased, as a map does not move its elements.
  WindowMenus& attach(Window& window, HWND hwnd) {
    auto [it, added] = m_windows.try_emplace(hwnd);
    it->second.window = &window;
    if (added) SetWindowSubclass(hwnd, on_message, subclass_id, reinterpret_cast<DWORD_PTR>(this));
    return it->second;
  }

  // Leaves a waiting popup and the full screen state alone, so changing the bar in full screen
  // does not lose the way back.
  static void release(WindowMenus& state) {
    state.bar.destroy();
    if (state.accels != nullptr) DestroyAcceleratorTable(state.accels);
    state.accels = nullptr;
    state.layout = {};
  }

  // The message loop's filter: the shortcuts of the menu bar of the window
  // the key went to (or of the window a child of which it went to).
  bool translate(MSG& message) {
    if (m_windows.empty() || (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN))
      return false;
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    const auto it = m_windows.find(root);
    if (it == m_windows.end() || it->second.accels == nullptr) return false;
    // Sends WM_COMMAND with high word 1 to the root window, where on_message() handles it. True
    // tells the loop not to dispatch the key as well.
    return TranslateAcceleratorW(root, it->second.accels, &message) != 0;
  }

  static LRESULT CALLBACK on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR, DWORD_PTR self) {
    auto& menus = *reinterpret_cast<Win32Menus*>(self);
    if (message == WM_COMMAND && lparam == 0) {
      // From the menu bar (high word 0) or an accelerator (1); controls
      // send their own handle in lparam.
      const auto it = menus.m_windows.find(hwnd);
      if (it != menus.m_windows.end()) {
        if (auto node = it->second.layout.node_for(LOWORD(wparam))) {
          menus.activate(hwnd, node);
          return 0;
        }
      }
    } else if (message == popup_message()) {
      menus.show_popup(hwnd);
      return 0;
    } else if (message == WM_NCDESTROY) {
      // The entry goes together with the subclass: the system may give the same handle to a later
      // window, which attach() must then see as new.
      RemoveWindowSubclass(hwnd, on_message, subclass_id);
      if (const auto it = menus.m_windows.find(hwnd); it != menus.m_windows.end()) {
        release(it->second);
        menus.m_windows.erase(it);
      }
    }
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }

  void show_popup(HWND hwnd) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end() || !it->second.popup) return;
    // Moved out of the map because the menu's own message loop can change or erase the entry while
    // it is open; `it` is not used after this.
    Popup popup = std::move(*it->second.popup);
    it->second.popup.reset();
    POINT point{};
    if (popup.position) {
      point = {static_cast<LONG>(popup.position->x), static_cast<LONG>(popup.position->y)};
      ClientToScreen(hwnd, &point);
    } else {
      GetCursorPos(&point);
    }
    BuiltMenu menu = build(popup.layout, true);
    // Without the foreground, a click elsewhere would not close the menu.
    SetForegroundWindow(hwnd);
    // The choice is returned, 0 for none, and not sent as WM_COMMAND, which would be looked up in
    // the bar's layout instead of the popup's.
    const auto command = static_cast<UINT>(
        TrackPopupMenuEx(menu.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, point.x,
                         point.y, hwnd, nullptr));
    PostMessageW(hwnd, WM_NULL, 0, 0);
    menu.destroy();
    if (auto node = popup.layout.node_for(command)) activate(hwnd, node);
  }

  // Predefined items are carried out here and never reach the handler. The node's own `enabled`
  // decides, whatever the menu built from it shows.
  void activate(HWND hwnd, const std::shared_ptr<MenuNode>& node) {
    if (!node->enabled) return;
    if (node->kind == MenuKind::predefined) {
      act(hwnd, node->predefined);
      return;
    }
    if (m_handler) m_handler(node);
    // The handler may have shown another bar or closed the window. A check
    // item of the bar shows its new state.
    const auto it = m_windows.find(hwnd);
    // Nodes are compared by identity, so a check item chosen in a popup also updates the bar when
    // both hold the same node.
    if (node->kind != MenuKind::check || it == m_windows.end()) return;
    for (const auto& entry : it->second.layout.entries)
      if (entry.node == node && entry.command != 0)
        CheckMenuItem(it->second.bar.menu, entry.command,
                      MF_BYCOMMAND | (node->checked ? MF_CHECKED : MF_UNCHECKED));
  }

  // What the predefined items do, as on the other backends.
  void act(HWND hwnd, PredefinedItem item) {
    const auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) return;
    auto& state = it->second;
    // Runs in the page, so it acts on what has the focus there. The commands are fixed words that
    // need no escaping in the script.
    const auto edit = [&](const char* command) {
      state.window->evaluate_script(std::string("document.execCommand('") + command + "')");
    };
    switch (item) {
      case PredefinedItem::copy:
        return edit("copy");
      case PredefinedItem::cut:
        return edit("cut");
      case PredefinedItem::paste:
        return edit("paste");
      case PredefinedItem::select_all:
        return edit("selectAll");
      case PredefinedItem::undo:
        return edit("undo");
      case PredefinedItem::redo:
        return edit("redo");
      case PredefinedItem::minimize:
        ShowWindow(hwnd, SW_MINIMIZE);
        return;
      case PredefinedItem::maximize:
        state.window->toggle_maximize();
        return;
      case PredefinedItem::fullscreen:
        toggle_fullscreen(hwnd, state);
        return;
      case PredefinedItem::close_window:
        // A close request, which the page may still turn down.
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return;
      case PredefinedItem::quit:
        // Every window of the program: those of this thread of the class
        // of this one.
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND other, LPARAM of) {
              // Posted, not sent, so that no window is destroyed while the enumeration is still
              // running.
              if (same_class(other, reinterpret_cast<HWND>(of)))
                PostMessageW(other, WM_CLOSE, 0, 0);
              return TRUE;
            },
            reinterpret_cast<LPARAM>(hwnd));
        return;
      case PredefinedItem::separator:
        return;
    }
  }

  // `windowed` holds a value exactly while the window is in full screen, so it also tells which
  // way to switch.
  static void toggle_fullscreen(HWND hwnd, WindowMenus& state) {
    if (state.windowed) {
      SetWindowLongPtrW(hwnd, GWL_STYLE, state.windowed->first);
      SetWindowPlacement(hwnd, &state.windowed->second);
      // Moves and resizes nothing; SWP_FRAMECHANGED makes the system work out the frame again for
      // the restored style.
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
      state.windowed.reset();
      return;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // If either call fails, nothing has been changed yet and the window stays as it is.
    if (!GetWindowPlacement(hwnd, &placement) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
      return;
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    state.windowed.emplace(style, placement);
    SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    // The whole monitor, not its work area, so the taskbar is covered too. For a monitor from
    // 1920,0 to 3840,1080 the window goes to 1920,0 with size 1920 by 1080.
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }

  MessageFilters& m_filters;
  int m_filter = 0;
  ActivationHandler m_handler;
  std::map<HWND, WindowMenus> m_windows;
};

}  // namespace

std::unique_ptr<MenuBackend> make_menu_backend(MessageFilters& filters) {
  return std::make_unique<Win32Menus>(filters);
}

}  // namespace kestor::win32
