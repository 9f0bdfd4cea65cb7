// SPDX-License-Identifier: MIT
#include "shell/win32/page_controls.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string_view>
#include <utility>

#include "shell/engine/context_menu_policy.hpp"
#include "shell/engine/page_input.hpp"
#include "shell/platform/windows/private_file_windows.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

using Entry = ContextMenuPolicy::Entry;

std::string hresult_text(HRESULT result) {
  return windows::system_error_text(static_cast<std::uint32_t>(result));
}

// The key's lParam flags (WM_KEYDOWN): an extended key (the arrows and
// Insert beside the keypad, not the keypad's own), Alt held.
constexpr std::uint32_t extended_key = 1u << 24;
constexpr std::uint32_t alt_held = 1u << 29;

KeyChord::Key key_of(UINT key, std::uint32_t lparam) {
  using Key = KeyChord::Key;
  switch (key) {
    case VK_F5:
      return Key::f5;
    case 'R':
      return Key::r;
    case 'F':
      return Key::f;
    case 'P':
      return Key::p;
    case VK_LEFT:
      return Key::left;
    case VK_RIGHT:
      return Key::right;
    // The key that carries "+" ("=" below it on US layouts).
    case VK_OEM_PLUS:
      return Key::plus;
    case VK_OEM_MINUS:
      return Key::minus;
    case '0':
      return Key::digit_0;
    case VK_ADD:
      return Key::keypad_add;
    case VK_SUBTRACT:
      return Key::keypad_subtract;
    case VK_NUMPAD0:
      return Key::keypad_0;
    case VK_INSERT:  // the keypad's 0 with Num Lock off
      return (lparam & extended_key) == 0 ? Key::keypad_0 : Key::other;
    default:
      return Key::other;
  }
}

bool held(int key) {
  return GetKeyState(key) < 0;
}

// The engine raises the event on the window's thread while the key is
// down, and the web view's windows share the window's input state, so the
// modifiers are the thread's key state.
KeyChord chord_of(UINT key, std::uint32_t lparam) {
  KeyChord chord;
  chord.key = key_of(key, lparam);
  chord.control = held(VK_CONTROL);
  chord.shift = held(VK_SHIFT);
  chord.alt = (lparam & alt_held) != 0 || held(VK_MENU);
  chord.super = held(VK_LWIN) || held(VK_RWIN);
  return chord;
}

// F12, and Ctrl+Shift+I, J and C: the engine's developer tools.
bool devtools_key(UINT key, const KeyChord& chord) {
  if (chord.alt || chord.super) return false;
  if (key == VK_F12) return !chord.control && !chord.shift;
  return chord.control && chord.shift && (key == 'I' || key == 'J' || key == 'C');
}

// The engine's entries by their unlocalised names. A name that is not here
// but opens something in a new window or tab goes as such an entry does.
Entry entry_of(std::wstring_view name) {
  struct Named {
    std::wstring_view name;
    Entry entry;
  };
  static constexpr Named known[] = {
      {L"openLinkInNewWindow", Entry::open_link_in_new_window},
      {L"openFrameInNewWindow", Entry::open_frame_in_new_window},
      {L"openImageInNewWindow", Entry::open_image_in_new_window},
      {L"openVideoInNewWindow", Entry::open_video_in_new_window},
      {L"openAudioInNewWindow", Entry::open_audio_in_new_window},
      {L"openMediaInNewWindow", Entry::open_video_in_new_window},
      {L"inspectElement", Entry::inspect_element},
  };
  for (const auto& entry : known)
    if (entry.name == name) return entry.entry;
  if (name.starts_with(L"open") && (name.find(L"InNewWindow") != std::wstring_view::npos ||
                                    name.find(L"InNewTab") != std::wstring_view::npos))
    return Entry::open_link_in_new_window;
  return Entry::other;
}

using Items = ICoreWebView2ContextMenuItemCollection;

UINT32 count_of(Items* items) {
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return 0;
  return count;
}

ComRef<ICoreWebView2ContextMenuItem> item_at(Items* items, UINT32 index) {
  ComRef<ICoreWebView2ContextMenuItem> item;
  if (FAILED(items->GetValueAtIndex(index, item.put()))) item.reset();
  return item;
}

COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_of(ICoreWebView2ContextMenuItem* item) {
  auto kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  if (FAILED(item->get_Kind(&kind))) kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  return kind;
}

bool is_separator(Items* items, UINT32 index) {
  const auto item = item_at(items, index);
  return item && kind_of(item.get()) == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
}

// Removing entries can leave separators at either end or side by side.
void tidy_separators(Items* items) {
  bool previous_separator = true;  // a leading one goes
  for (UINT32 index = 0; index < count_of(items);) {
    const bool separator = is_separator(items, index);
    if (separator && previous_separator && SUCCEEDED(items->RemoveValueAtIndex(index))) continue;
    previous_separator = separator;
    ++index;
  }
  const UINT32 count = count_of(items);
  if (count > 0 && is_separator(items, count - 1)) items->RemoveValueAtIndex(count - 1);
}

// Removes the entries the policy does not keep, in submenus too (a submenu
// left empty goes); returns where the first one removed at this level was.
std::optional<UINT32> filter(Items* items, bool devtools) {
  std::optional<UINT32> place;
  for (UINT32 index = 0; index < count_of(items);) {
    const auto item = item_at(items, index);
    bool keep = true;
    if (item) {
      const auto name = read_text([&](LPWSTR* value) { return item->get_Name(value); });
      keep = ContextMenuPolicy::keeps(entry_of(name), devtools);
      ComRef<Items> children;
      if (keep && kind_of(item.get()) == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU &&
          SUCCEEDED(item->get_Children(children.put())) && children) {
        filter(children.get(), devtools);
        tidy_separators(children.get());
        keep = count_of(children.get()) > 0;
      }
    }
    if (!keep && SUCCEEDED(items->RemoveValueAtIndex(index))) {
      if (!place) place = index;
      continue;
    }
    ++index;
  }
  return place;
}

}  // namespace

PageControls::PageControls(ComRef<ICoreWebView2Controller> controller,
                           ComRef<ICoreWebView2> webview, const WebViewEvents& events,
                           std::string label, bool devtools,
                           const std::optional<std::filesystem::path>& profile_dir)
    : m_controller(std::move(controller)),
      m_webview(std::move(webview)),
      m_events(events),
      m_label(std::move(label)),
      m_devtools(devtools),
      m_zoom(profile_dir ? std::optional(*profile_dir / PageZoom::file_name) : std::nullopt,
             {windows::read_private_file, windows::write_private_file}) {}

Result<void> PageControls::attach(std::vector<std::function<void()>>& unsubscribe) {
  m_unsubscribe = &unsubscribe;
  // Before the event is subscribed: the kept level is no change of the
  // user's.
  set_zoom(m_zoom.level());
  const auto zoom_changed =
      make_com<ZoomFactorChangedHandler>([this](ICoreWebView2Controller*, IUnknown*) {
        on_zoom_changed();
        return S_OK;
      });
  EventRegistrationToken token{};
  if (const HRESULT result = m_controller->add_ZoomFactorChanged(zoom_changed.get(), &token);
      FAILED(result))
    return make_error("the web view's ZoomFactorChanged event could not be subscribed: " +
                      hresult_text(result));
  unsubscribe.push_back(
      [controller = m_controller, token] { controller->remove_ZoomFactorChanged(token); });

  const auto webview11 = m_webview.query<ICoreWebView2_11>(IID_ICoreWebView2_11);
  if (!webview11)
    return make_error("the WebView2 runtime is too old to change the web view's context menu");
  const auto menu_requested = make_com<ContextMenuRequestedHandler>(
      [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
        on_context_menu(args);
        return S_OK;
      });
  if (const HRESULT result = webview11->add_ContextMenuRequested(menu_requested.get(), &token);
      FAILED(result))
    return make_error("the web view's ContextMenuRequested event could not be subscribed: " +
                      hresult_text(result));
  unsubscribe.push_back([webview11, token] { webview11->remove_ContextMenuRequested(token); });
  return {};
}

bool PageControls::key_pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args,
                               const MSG& message) {
  const auto key = static_cast<UINT>(message.wParam);
  const auto chord = chord_of(key, static_cast<std::uint32_t>(message.lParam));
  const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  bool engine_acts = false;
  bool taken = false;
  switch (key_action(chord)) {
    case PageAction::reload:
    case PageAction::reload_bypassing_cache:
    case PageAction::back:
    case PageAction::forward:
    case PageAction::zoom_in:
    case PageAction::zoom_out:
    case PageAction::print:
      engine_acts = true;
      break;
    case PageAction::zoom_reset:
      taken = true;
      if (down) set_zoom(m_zoom.apply(PageAction::zoom_reset));
      break;
    case PageAction::find:
      // The window's find bar, when it has one; the page's key otherwise.
      if (m_events.on_find_key) taken = !down || m_events.on_find_key();
      break;
    case PageAction::none:
      engine_acts = m_devtools && devtools_key(key, chord);
      break;
  }
  if (const auto args2 = ComRef(args).query<ICoreWebView2AcceleratorKeyPressedEventArgs2>(
          IID_ICoreWebView2AcceleratorKeyPressedEventArgs2))
    args2->put_IsBrowserAcceleratorKeyEnabled(engine_acts ? TRUE : FALSE);
  return taken;
}

// The engine's own keys and wheel zoomed the page: the level follows, and
// becomes the engine's factor for the pages that follow too (a user's zoom
// would last for the current page only).
void PageControls::on_zoom_changed() {
  if (m_setting_zoom) return;
  double factor = 0;
  if (FAILED(m_controller->get_ZoomFactor(&factor))) return;
  set_zoom(m_zoom.follow(factor));
}

void PageControls::set_zoom(double level) {
  m_setting_zoom = true;
  const HRESULT result = m_controller->put_ZoomFactor(level);
  m_setting_zoom = false;
  if (FAILED(result))
    std::cerr << "kestor: the zoom level of window `" << m_label
              << "` could not be set: " << hresult_text(result) << '\n';
}

void PageControls::on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComRef<Items> items;
  if (FAILED(args->get_MenuItems(items.put())) || !items) return;
  const auto place = filter(items.get(), m_devtools);

  m_menu_link.clear();
  ComRef<ICoreWebView2ContextMenuTarget> target;
  BOOL has_link = FALSE;
  if (SUCCEEDED(args->get_ContextMenuTarget(target.put())) && target &&
      SUCCEEDED(target->get_HasLinkUri(&has_link)) && has_link)
    m_menu_link =
        windows::narrow(read_text([&](LPWSTR* value) { return target->get_LinkUri(value); }));
  // The shell's entry takes the place of the first one that went.
  if (ContextMenuPolicy::open_in_browser(m_menu_link)) {
    if (const auto item = open_in_browser_item())
      items->InsertValueAtIndex(std::min(place.value_or(0), count_of(items.get())), item.get());
  }
  tidy_separators(items.get());
}

ComRef<ICoreWebView2ContextMenuItem> PageControls::open_in_browser_item() {
  if (m_open_link) return m_open_link;
  ComRef<ICoreWebView2Environment> environment;
  if (const auto webview2 = m_webview.query<ICoreWebView2_2>(IID_ICoreWebView2_2))
    webview2->get_Environment(environment.put());
  const auto environment9 =
      environment.query<ICoreWebView2Environment9>(IID_ICoreWebView2Environment9);
  const auto label = windows::widen(ContextMenuPolicy::open_in_browser_label);
  ComRef<ICoreWebView2ContextMenuItem> item;
  HRESULT result = environment9 ? environment9->CreateContextMenuItem(
                                      label.c_str(), nullptr,
                                      COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND, item.put())
                                : E_NOINTERFACE;
  if (SUCCEEDED(result) && !item) result = E_POINTER;
  EventRegistrationToken token{};
  if (SUCCEEDED(result)) {
    const auto selected =
        make_com<CustomItemSelectedHandler>([this](ICoreWebView2ContextMenuItem*, IUnknown*) {
          open_link_in_browser();
          return S_OK;
        });
    result = item->add_CustomItemSelected(selected.get(), &token);
  }
  if (FAILED(result)) {
    // The menu goes without it: no entry is better than one that does nothing.
    std::cerr << "kestor: the context menu of window `" << m_label << "` has no \""
              << ContextMenuPolicy::open_in_browser_label << "\": " << hresult_text(result) << '\n';
    return {};
  }
  m_open_link = item;
  if (m_unsubscribe != nullptr)
    m_unsubscribe->push_back([item, token] { item->remove_CustomItemSelected(token); });
  return item;
}

void PageControls::open_link_in_browser() {
  const auto request = ContextMenuPolicy::open_in_browser(std::exchange(m_menu_link, {}));
  if (request && m_events.on_new_window) m_events.on_new_window(*request);
}

}  // namespace kestor::win32
