// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/engine/engine.hpp"
#include "shell/engine/notification_limits.hpp"
#include "shell/win32/com_support.hpp"
#include "shell/win32/desktop_notifier.hpp"
#include "shell/win32/webview_host.hpp"

namespace kestor::win32 {

// The origin of `uri` as the program writes origins: "scheme://host" with
// ":port" when the port is not the scheme's default; `uri` itself when it
// has no host.
std::string origin_of(std::string_view uri);

// A web view's permission requests and desktop notifications. Only the
// top-level document may ask for notifications: the request goes to the
// program, unless the origin's answer is remembered from an earlier run.
// A frame's request of any kind is refused, and so is any other kind of
// request but those the engine on Linux lets through without asking
// (autoplay, several downloads at once). The engine keeps no answer in its
// profile: the program keeps its own. Notifications are shown by the
// window's desktop notifier, within NotificationLimits (a dropped one is
// reported closed to the page). UI thread.
class WebViewNotifications {
 public:
  WebViewNotifications(const WebViewEvents& events, std::string label, const WebViewSetup& setup,
                       std::unique_ptr<DesktopNotifier> notifier);
  WebViewNotifications(const WebViewNotifications&) = delete;
  WebViewNotifications& operator=(const WebViewNotifications&) = delete;
  ~WebViewNotifications() { close(); }

  // Subscribes the events the web view's runtime has; an older runtime
  // keeps the engine's own handling of what it lacks. Adds to `unsubscribe`
  // what undoes it.
  Result<void> subscribe(const ComRef<ICoreWebView2>& webview,
                         std::vector<std::function<void()>>& unsubscribe);
  // The web view goes: a request still waiting for the program is refused,
  // and the notifications shown go with the notifier.
  void close();

 private:
  struct Waiting;
  struct Shown;

  void on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);
  void on_frame_permission_requested(ICoreWebView2PermissionRequestedEventArgs2* args);
  void on_notification(ICoreWebView2NotificationReceivedEventArgs* args);
  void ended(const std::shared_ptr<Shown>& shown, DesktopNotifier::End end);
  void forget(const std::shared_ptr<Shown>& shown);

  const WebViewEvents& m_events;
  std::string m_label;
  std::set<std::string, std::less<>> m_allowed;
  std::set<std::string, std::less<>> m_denied;
  std::unique_ptr<DesktopNotifier> m_notifier;
  NotificationLimits m_limits;
  std::vector<std::shared_ptr<Waiting>> m_waiting;
  std::map<DesktopNotifier::Id, std::shared_ptr<Shown>> m_shown;
  // Gone with close(): answers and frames' events that come later find
  // nothing to do.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace kestor::win32
