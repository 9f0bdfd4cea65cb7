// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/engine/page_zoom.hpp"
#include "shell/win32/com_support.hpp"
#include "shell/win32/webview_host.hpp"

namespace kestor::win32 {

using ZoomFactorChangedHandler =
    Handler<ICoreWebView2ZoomFactorChangedEventHandler,
            IID_ICoreWebView2ZoomFactorChangedEventHandler, ICoreWebView2Controller*, IUnknown*>;
using ContextMenuRequestedHandler =
    Handler<ICoreWebView2ContextMenuRequestedEventHandler,
            IID_ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
            ICoreWebView2ContextMenuRequestedEventArgs*>;
using CustomItemSelectedHandler = Handler<ICoreWebView2CustomItemSelectedEventHandler,
                                          IID_ICoreWebView2CustomItemSelectedEventHandler,
                                          ICoreWebView2ContextMenuItem*, IUnknown*>;

// What a browser's window gives its page, for one WebView2 web view: the
// keys (reload, history, zoom, print), the zoom level kept in the profile
// and the context menu's entries. The decisions are portable
// (page_input.hpp, page_zoom.hpp, context_menu_policy.hpp); this class makes
// the engine calls. UI thread only; the web view's host owns it.
//
// WebView2 hands the page a browser key first and acts on it only when the
// page did not prevent its default, as long as the key's browser handling
// is on. So the keys whose action the engine does as the shell would keep
// it on; every other browser key (new window, save, view source, find
// again, caret browsing, the developer tools' when they are off) has it off
// and goes to the page alone. Ctrl+0 is the exception: the engine's reset
// returns to the factor the shell last set (the level kept in the profile),
// not to 100%, so the shell takes it before the page.
class PageControls {
 public:
  // `profile_dir` holds the kept zoom level; none: nothing is kept.
  PageControls(ComRef<ICoreWebView2Controller> controller, ComRef<ICoreWebView2> webview,
               const WebViewEvents& events, std::string label, bool devtools,
               const std::optional<std::filesystem::path>& profile_dir);
  PageControls(const PageControls&) = delete;
  PageControls& operator=(const PageControls&) = delete;

  // Gives the engine the kept zoom level and subscribes the zoom and
  // context-menu events; what undoes each subscription goes to
  // `unsubscribe`.
  Result<void> attach(std::vector<std::function<void()>>& unsubscribe);

  // A key press the engine offers the window (`message` as it stands for
  // it) that the window's menu shortcuts left alone: sets whether the
  // engine acts on it after the page. True: the shell took it, and neither
  // the page nor the engine gets it.
  bool key_pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args, const MSG& message);

 private:
  void on_zoom_changed();
  void set_zoom(double level);
  void on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args);
  ComRef<ICoreWebView2ContextMenuItem> open_in_browser_item();
  void open_link_in_browser();

  ComRef<ICoreWebView2Controller> m_controller;
  ComRef<ICoreWebView2> m_webview;
  const WebViewEvents& m_events;
  std::string m_label;
  bool m_devtools;
  PageZoom m_zoom;
  bool m_setting_zoom = false;  // the engine's event for the shell's own change
  // "Open Link in Browser", made once (the engine limits how many custom
  // entries exist) and put into each menu over a link; the link under the
  // pointer of the last menu.
  ComRef<ICoreWebView2ContextMenuItem> m_open_link;
  std::vector<std::function<void()>>* m_unsubscribe = nullptr;
  std::string m_menu_link;
};

}  // namespace kestor::win32
