// SPDX-License-Identifier: MIT
// Test doubles for the page's permission requests, notifications and
// console (shell/win32/webview_notifications.cpp, webview_console.cpp): the
// engine's event arguments, a frame, a notification, the DevTools
// protocol's receiver, and a desktop notifier that records.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/desktop_notifier.hpp"
#include "webview2_fakes.hpp"

namespace kestor::test {

// PermissionRequested's arguments, for the web view's event and a frame's.
class FakePermissionArgs final : public ComFake<ICoreWebView2PermissionRequestedEventArgs3> {
 public:
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // Counts the calls to put_State. It tells a request that nobody answered from one answered with
  // DEFAULT, and shows a second answer that the state alone would hide.
  int states_set = 0;
  // Empty until put_SavesInProfile is called, so a test can tell an explicit choice from none. The
  // getter answers true while it is empty.
  std::optional<bool> saves_in_profile;
  bool handled = false;
  ComRef<FakeDeferral> deferral;  // once taken

  // The deferral's completions; 0 when none was taken.
  int completed() const { return deferral ? deferral->completed : 0; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return hand_out(uri, value); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    ++states_set;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
    // Made on the first call and handed out again on later ones, so all completions add up in one
    // counter.
    if (!deferral) deferral = make_com<FakeDeferral>();
    *value = ComRef<ICoreWebView2Deferral>(deferral).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
  // Stored apart from the state: a request can be marked handled without an answer, or answered
  // without being marked.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override {
    *value = saves_in_profile.value_or(true) ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    saves_in_profile = value != FALSE;
    return S_OK;
  }
};

// A frame of the top-level document: only its PermissionRequested event is
// answered; any other subscription is an unexpected call.
class FakeFrame final : public ComFake<ICoreWebView2Frame3> {
 public:
  // Holds one handler; a second subscription replaces the first.
  ComRef<ICoreWebView2FramePermissionRequestedEventHandler> permission_handler;

  // Does nothing before the code under test has subscribed. The handler runs before this returns,
  // so its effects on the arguments can be checked right after, unless it took a deferral.
  void permission_requested(ICoreWebView2PermissionRequestedEventArgs2* args) {
    if (permission_handler) permission_handler->Invoke(this, args);
  }
  HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2FramePermissionRequestedEventHandler* handler,
                          EventRegistrationToken* token) override {
    // Takes a reference of its own, which keeps the handler alive after the subscriber lets go of
    // it.
    permission_handler = ComRef(handler);
    token->value = 1;
    return S_OK;
  }
};

class FakeFrameCreatedArgs final : public ComFake<ICoreWebView2FrameCreatedEventArgs> {
 public:
  // Inside the initializer's parentheses the name means the parameter, which is moved into the
  // member of the same name.
  explicit FakeFrameCreatedArgs(ComRef<FakeFrame> frame) : frame(std::move(frame)) {}
  ComRef<FakeFrame> frame;
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** value) override {
    *value = ComRef<ICoreWebView2Frame>(frame).detach();
    return S_OK;
  }
};

class FakeNotification final : public ComFake<ICoreWebView2Notification> {
 public:
  std::wstring title;
  std::wstring body;
  // "shown", "clicked", "closed", in order.
  std::vector<std::string> reports;
  ComRef<ICoreWebView2NotificationCloseRequestedEventHandler> close_handler;

  // The page calls notification.close().
  void closed_by_page() {
    // The arguments are null, so a handler must not read anything from them.
    if (close_handler) close_handler->Invoke(this, nullptr);
  }

  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* value) override { return hand_out(title, value); }
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* value) override { return hand_out(body, value); }
  HRESULT STDMETHODCALLTYPE ReportShown() override { return report("shown"); }
  HRESULT STDMETHODCALLTYPE ReportClicked() override { return report("clicked"); }
  HRESULT STDMETHODCALLTYPE ReportClosed() override { return report("closed"); }
  HRESULT STDMETHODCALLTYPE
  add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler* handler,
                     EventRegistrationToken* token) override {
    close_handler = ComRef(handler);
    // This token, the frame's 1 and the protocol receiver's 4 all differ, so a token given back to
    // the wrong object does not match.
    token->value = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken token) override {
    // A token that add_CloseRequested did not give out is refused and the handler stays. With the
    // right one, a later closed_by_page has no effect.
    if (token.value != 3) return E_INVALIDARG;
    close_handler = {};
    return S_OK;
  }

 private:
  HRESULT report(const char* what) {
    // Repeated reports are kept and also succeed, so a notification reported closed twice shows as
    // two entries.
    reports.emplace_back(what);
    return S_OK;
  }
};

class FakeNotificationArgs final : public ComFake<ICoreWebView2NotificationReceivedEventArgs> {
 public:
  explicit FakeNotificationArgs(ComRef<FakeNotification> notification)
      : notification(std::move(notification)) {}
  // Shared with the test, which can go on reading the reports and closing the notification after
  // the event is over.
  ComRef<FakeNotification> notification;
  bool handled = false;

  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* value) override {
    // The origin is the same for each notification; a test cannot vary it.
    return hand_out(L"https://panel.kestor.test", value);
  }
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** value) override {
    *value = ComRef<ICoreWebView2Notification>(notification).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
};

class FakeProtocolArgs final : public ComFake<ICoreWebView2DevToolsProtocolEventReceivedEventArgs> {
 public:
  // Takes the text as it is, without checking that it is valid JSON, so a test can also pass
  // malformed parameters.
  explicit FakeProtocolArgs(std::wstring json) : json(std::move(json)) {}
  std::wstring json;
  HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* value) override {
    return hand_out(json, value);
  }
};

// The receiver of one DevTools protocol event.
class FakeProtocolReceiver final : public ComFake<ICoreWebView2DevToolsProtocolEventReceiver> {
 public:
  ComRef<ICoreWebView2DevToolsProtocolEventReceivedEventHandler> handler;

  // The engine reports the event with `json` as its parameters.
  void raise(ICoreWebView2* webview, const std::wstring& json) {
    // Lives only until this method returns. A handler that needs the arguments later must take its
    // own reference or copy the text.
    const auto args = make_com<FakeProtocolArgs>(json);
    // An event raised before subscribing or after removal is dropped, not kept for a later
    // handler.
    if (handler) handler->Invoke(webview, args.get());
  }
  HRESULT STDMETHODCALLTYPE
  add_DevToolsProtocolEventReceived(ICoreWebView2DevToolsProtocolEventReceivedEventHandler* h,
                                    EventRegistrationToken* token) override {
    handler = ComRef(h);
    token->value = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  remove_DevToolsProtocolEventReceived(EventRegistrationToken token) override {
    // Only the token given out on subscribing ends the subscription; any other leaves the handler
    // in place and returns an error.
    if (token.value != 4) return E_INVALIDARG;
    handler = {};
    return S_OK;
  }
};

// What a recording desktop notifier was asked; shared with the test, as the
// web view owns the notifier.
struct NotifierLog {
  // Kept in the order of the show calls, in step with the ends: entry 0 of both lists belongs to
  // id 1.
  std::vector<win32::DesktopNotification> shown;
  // The shown notifications' ends, by id - 1; the test calls them.
  std::vector<std::function<void(win32::DesktopNotifier::End)>> ends;
  std::vector<win32::DesktopNotifier::Id> withdrawn;
  // Set when the notifier is destroyed, so a test can check that closing the web view also let go
  // of its notifier.
  bool gone = false;
};

class FakeNotifier final : public win32::DesktopNotifier {
 public:
  // Shares ownership of the log, which therefore outlives the notifier and can still be read, and
  // its ends called, afterwards.
  explicit FakeNotifier(std::shared_ptr<NotifierLog> log) : m_log(std::move(log)) {}
  ~FakeNotifier() override { m_log->gone = true; }
  Id show(const win32::DesktopNotification& notification, std::function<void(End)> ended) override {
    m_log->shown.push_back(notification);
    m_log->ends.push_back(std::move(ended));
    // The size after the push is the id: 1 for the first notification, 2 for the second. An id of
    // 0 is not given out, and equal notifications get separate ids.
    return m_log->shown.size();
  }
  // Only records the id. The ended callback is not called here, so a test that needs the end
  // reported calls it from the log, for example ends[0] for id 1.
  void withdraw(Id id) override { m_log->withdrawn.push_back(id); }

 private:
  std::shared_ptr<NotifierLog> m_log;
};

}  // namespace kestor::test
