// SPDX-License-Identifier: MIT
// Test doubles for the web view's keys and context menu (shell/win32/
// page_controls.cpp): a key press as a runtime with the per-key browser
// switch hands it over, the engine's context menu (its entries, by the
// engine's names) and an environment that makes custom entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "page_controls_stubs.hpp"
#include "webview2_fakes.hpp"

namespace kestor::test {

class FakeKeyArgs2 final : public ComFake<ICoreWebView2AcceleratorKeyPressedEventArgs2> {
 public:
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT key = 0;
  INT lparam = 1;
  bool handled = false;
  // Whether the engine acts on the key after the page; unset: left as it was.
  std::optional<bool> engine_acts;

  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override {
    *value = key;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override {
    *value = lparam;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL value) override {
    engine_acts = value != FALSE;
    return S_OK;
  }
};

class FakeMenuItems;

// One entry of the engine's menu; "-" is a separator, and an entry with
// children a submenu. The engine names custom entries "custom".
class FakeMenuItem final : public ComFake<ICoreWebView2ContextMenuItem> {
 public:
  std::wstring name;
  std::wstring label;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  ComRef<ICoreWebView2ContextMenuItemCollection> children;
  ComRef<ICoreWebView2CustomItemSelectedEventHandler> selected;

  // The user chooses the entry.
  void choose() {
    if (selected) selected->Invoke(this, nullptr);
  }

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return hand_out(name, value); }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override { return hand_out(label, value); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) override {
    *value = ComRef(children).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    selected = ComRef(h);
    token->value = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken token) override {
    if (token.value == 3) selected = {};
    return S_OK;
  }
};

class FakeMenuItems final : public ComFake<ICoreWebView2ContextMenuItemCollection> {
 public:
  std::vector<ComRef<ICoreWebView2ContextMenuItem>> items;

  // A menu of entries named `names` ("-" a separator); an entry's name is
  // its label too.
  static ComRef<FakeMenuItems> of(const std::vector<std::wstring>& names) {
    auto menu = make_com<FakeMenuItems>();
    for (const auto& name : names) {
      auto item = make_com<FakeMenuItem>();
      item->name = name == L"-" ? L"separator" : name;
      item->label = item->name;
      if (name == L"-") item->kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      menu->items.emplace_back(item);
    }
    return menu;
  }

  // The labels, as the user would see them; "-" for a separator and
  // "label[child, ...]" for a submenu.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& item : items) {
      auto* fake = static_cast<FakeMenuItem*>(item.get());
      std::string text = fake->kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                             ? std::string("-")
                             : utf8(fake->label);
      if (fake->children) {
        text += "[";
        for (const auto& child : static_cast<FakeMenuItems*>(fake->children.get())->labels())
          text += child + ",";
        text += "]";
      }
      out.push_back(text);
    }
    return out;
  }

  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    *value = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** value) override {
    if (index >= items.size()) return E_INVALIDARG;
    *value = ComRef(items[index]).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    items.erase(items.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index,
                                               ICoreWebView2ContextMenuItem* value) override {
    if (index > items.size() || value == nullptr) return E_INVALIDARG;
    items.insert(items.begin() + index, ComRef(value));
    return S_OK;
  }
};

class FakeMenuTarget final : public ComFake<ICoreWebView2ContextMenuTarget> {
 public:
  std::optional<std::wstring> link;

  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override {
    *value = link ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override {
    if (!link) {
      *value = nullptr;
      return S_OK;
    }
    return hand_out(*link, value);
  }
};

class FakeMenuArgs final : public ComFake<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  ComRef<FakeMenuItems> menu;
  ComRef<FakeMenuTarget> target = make_com<FakeMenuTarget>();

  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    *value = ComRef<ICoreWebView2ContextMenuItemCollection>(menu).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override {
    *value = ComRef<ICoreWebView2ContextMenuTarget>(target).detach();
    return S_OK;
  }
};

// The environment the web view hands out, as far as custom entries go.
class FakeMenuEnvironment final : public ComFake<ICoreWebView2Environment9> {
 public:
  std::vector<ComRef<FakeMenuItem>> made;

  HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR label, IStream*,
                                                  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                                  ICoreWebView2ContextMenuItem** value) override {
    auto item = make_com<FakeMenuItem>();
    item->name = L"custom";
    item->label = label;
    item->kind = kind;
    made.push_back(item);
    *value = ComRef<ICoreWebView2ContextMenuItem>(item).detach();
    return S_OK;
  }
};

}  // namespace kestor::test
