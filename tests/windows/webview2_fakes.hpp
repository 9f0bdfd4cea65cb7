// SPDX-License-Identifier: MIT
// Test doubles of the WebView2 objects the glue uses (shell/win32/
// webview_glue.cpp). Each answers the methods the glue is meant to call and
// records any other call (see Stub<> in the generated webview2_stubs.hpp).
// Like the engine, the doubles complete asynchronous calls later, from the
// thread's message loop.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/win32/com_support.hpp"
#include "webview2_stubs.hpp"

namespace kestor::test {

using win32::ComRef;
using win32::make_com;

// Runs `task` later, from the thread's message loop (a thread timer), the
// way the engine runs completion handlers.
void defer(std::function<void()> task);
// Runs the thread's messages until no deferred task is left.
void run_deferred();

// A copy of `text` in task memory, as the engine's getters hand out text.
HRESULT hand_out(const std::wstring& text, LPWSTR* out);

std::string utf8(std::wstring_view text);

// IUnknown for a double of `Interface` and its bases.
template <class Interface>
class ComFake : public Stub<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (!Stub<Interface>::implements(iid)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  virtual ~ComFake() = default;

  // The calls of methods this double does not answer, in order.
  const std::vector<std::string>& unexpected() const { return m_unexpected; }

 protected:
  HRESULT not_implemented(const char* method) override {
    m_unexpected.emplace_back(method);
    return E_NOTIMPL;
  }

 private:
  ULONG m_references = 0;
  std::vector<std::string> m_unexpected;
};

class FakeSettings final : public ComFake<ICoreWebView2Settings2> {
 public:
  std::optional<bool> devtools, scripts, web_messages, host_objects, status_bar, zoom;
  std::optional<std::string> user_agent;

  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    return set(devtools, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override { return set(scripts, value); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    return set(web_messages, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
    return set(host_objects, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    return set(status_bar, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    return set(zoom, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    user_agent = utf8(value);
    return S_OK;
  }

 private:
  static HRESULT set(std::optional<bool>& field, BOOL value) {
    field = value != FALSE;
    return S_OK;
  }
};

class FakeHeaders final : public ComFake<ICoreWebView2HttpRequestHeaders> {
 public:
  std::map<std::wstring, std::wstring> values;

  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    *value = values.contains(name) ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const auto found = values.find(name);
    if (found == values.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return hand_out(found->second, value);
  }
};

// NavigationStarting's arguments, as a runtime with (Interface = ...Args3)
// or without the navigation kind hands them over.
template <class Interface>
class FakeNavigationArgsOf : public ComFake<Interface> {
 public:
  std::wstring uri;
  bool user_initiated = false;
  bool redirected = false;
  std::optional<std::wstring> referrer;
  bool cancel = false;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return hand_out(uri, value); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = user_initiated ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** value) override {
    auto headers = make_com<FakeHeaders>();
    if (referrer) headers->values[L"Referer"] = *referrer;
    *value = headers.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value != FALSE;
    return S_OK;
  }
};

class FakeNavigationArgs final
    : public FakeNavigationArgsOf<ICoreWebView2NavigationStartingEventArgs3> {
 public:
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;

  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* value) override {
    *value = kind;
    return S_OK;
  }
};
using OlderNavigationArgs = FakeNavigationArgsOf<ICoreWebView2NavigationStartingEventArgs>;

class FakeContentLoadingArgs final : public ComFake<ICoreWebView2ContentLoadingEventArgs> {
 public:
  bool error_page = false;

  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = error_page ? TRUE : FALSE;
    return S_OK;
  }
};

class FakeMessageArgs final : public ComFake<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  std::wstring source;
  std::wstring json;

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return hand_out(source, value); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    return hand_out(json, value);
  }
};

class FakeNewWindowArgs final : public ComFake<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  std::wstring uri;
  bool user_initiated = true;
  bool handled = false;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return hand_out(uri, value); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = user_initiated ? TRUE : FALSE;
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

class FakeProcessFailedArgs final : public ComFake<ICoreWebView2ProcessFailedEventArgs2> {
 public:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;

  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override {
    *value = reason;
    return S_OK;
  }
};

// A deferral the engine hands out: counts its completions and tells each
// to `on_complete`, when set.
class FakeDeferral final : public ComFake<ICoreWebView2Deferral> {
 public:
  FakeDeferral() = default;
  explicit FakeDeferral(std::function<void()> on_complete) : on_complete(std::move(on_complete)) {}
  int completed = 0;
  std::function<void()> on_complete;
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++completed;
    if (on_complete) on_complete();
    return S_OK;
  }
};

class FakeKeyArgs final : public ComFake<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT key = 0;
  INT lparam = 0;
  bool handled = false;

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
};

// The web view: the latest interface version, so that whatever the glue
// queries, it finds; only what it is meant to call is answered.
class FakeWebView final : public ComFake<ICoreWebView2_28> {
 public:
  ComRef<FakeSettings> settings = make_com<FakeSettings>();
  // What get_Source reports: the top-level document's address.
  std::wstring source;
  // What was done to the web view, in order: "add script N", "script N
  // added" (its completion), "navigate URL", "execute SCRIPT", "reload",
  // "open devtools".
  std::vector<std::string> journal;
  std::vector<std::wstring> scripts;  // as added
  std::vector<std::string> posted;    // PostWebMessageAsString, in order
  // The result of adding script N (1-based); S_OK when not listed.
  std::map<std::size_t, HRESULT> script_results;

  // The events subscribed now, by name.
  std::set<std::string> subscribed() const;
  // Every subscription made since the double was made, removed or not.
  const std::vector<std::string>& subscriptions_made() const { return m_made; }

  // The engine's events, raised as the engine would.
  void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  void frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  // A new top-level document at `url` starts loading (ContentLoading); the
  // engine's own page about a failed load when `error_page`.
  void new_document(const std::wstring& url, bool error_page = false);
  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  // The main frame's id, and the environment get_Environment hands out (not
  // held: the test's engine keeps it).
  UINT32 frame_id = 7;
  ICoreWebView2Environment* environment = nullptr;
  // While true, ExecuteScript's completions wait (a renderer that does not
  // answer); answer_scripts() completes those that waited.
  bool hung = false;
  void answer_scripts();
  void message(const std::wstring& source, const std::wstring& json);
  void new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
  void process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
  void authentication_requested(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return hand_out(source, value); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* value) override {
    *value = frame_id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** value) override {
    *value = ComRef<ICoreWebView2Environment>(environment).detach();
    return environment != nullptr ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override {
    return subscribe("NavigationCompleted", h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return unsubscribe("NavigationCompleted", token);
  }

  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return subscribe("NavigationStarting", h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return unsubscribe("NavigationStarting", token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override {
    return subscribe("FrameNavigationStarting", h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    return unsubscribe("FrameNavigationStarting", token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* token) override {
    return subscribe("ContentLoading", h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    return unsubscribe("ContentLoading", token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return subscribe("WebMessageReceived", h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return unsubscribe("WebMessageReceived", token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return subscribe("NewWindowRequested", h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return unsubscribe("NewWindowRequested", token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return subscribe("ProcessFailed", h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return unsubscribe("ProcessFailed", token);
  }
  HRESULT STDMETHODCALLTYPE
  add_ServerCertificateErrorDetected(ICoreWebView2ServerCertificateErrorDetectedEventHandler* h,
                                     EventRegistrationToken* token) override {
    return subscribe("ServerCertificateErrorDetected", h, token);
  }
  HRESULT STDMETHODCALLTYPE
  remove_ServerCertificateErrorDetected(EventRegistrationToken token) override {
    return unsubscribe("ServerCertificateErrorDetected", token);
  }
  HRESULT STDMETHODCALLTYPE
  add_BasicAuthenticationRequested(ICoreWebView2BasicAuthenticationRequestedEventHandler* h,
                                   EventRegistrationToken* token) override {
    return subscribe("BasicAuthenticationRequested", h, token);
  }
  HRESULT STDMETHODCALLTYPE
  remove_BasicAuthenticationRequested(EventRegistrationToken token) override {
    return unsubscribe("BasicAuthenticationRequested", token);
  }

  // Raises `event` with `args` to every handler subscribed now, as the
  // engine would; for the events without a helper of their own above.
  template <class Handler, class Args>
  void raise(const char* event, Args* args) {
    for (const auto& handler : handlers<Handler>(event)) handler->Invoke(this, args);
  }

#define KESTOR_FAKE_EVENT(Name, Handler)                                                     \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* h, EventRegistrationToken* token) override { \
    return subscribe(#Name, h, token);                                                       \
  }                                                                                          \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {           \
    return unsubscribe(#Name, token);                                                        \
  }
  KESTOR_FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
  KESTOR_FAKE_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
  KESTOR_FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  KESTOR_FAKE_EVENT(NotificationReceived, ICoreWebView2NotificationReceivedEventHandler)
  KESTOR_FAKE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  KESTOR_FAKE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  KESTOR_FAKE_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
#undef KESTOR_FAKE_EVENT

  // The DevTools protocol: calls (`session` null for the page's own) and
  // event receivers, answered when set.
  std::function<HRESULT(LPCWSTR method, LPCWSTR parameters, LPCWSTR session)> devtools_call;
  std::function<HRESULT(LPCWSTR event, ICoreWebView2DevToolsProtocolEventReceiver** receiver)>
      devtools_receiver;
  HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return devtools_call ? devtools_call(method, parameters, nullptr)
                         : not_implemented("CallDevToolsProtocolMethod");
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR session, LPCWSTR method, LPCWSTR parameters,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return devtools_call ? devtools_call(method, parameters, session)
                         : not_implemented("CallDevToolsProtocolMethodForSession");
  }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR event, ICoreWebView2DevToolsProtocolEventReceiver** receiver) override {
    return devtools_receiver ? devtools_receiver(event, receiver)
                             : not_implemented("GetDevToolsProtocolEventReceiver");
  }

 private:
  HRESULT subscribe(const char* event, IUnknown* handler, EventRegistrationToken* token);
  HRESULT unsubscribe(const char* event, EventRegistrationToken token);
  // The handlers of `event`, as their interface.
  template <class Handler>
  std::vector<ComRef<Handler>> handlers(const char* event) const {
    std::vector<ComRef<Handler>> out;
    if (const auto found = m_subscriptions.find(event); found != m_subscriptions.end())
      for (const auto& [token, handler] : found->second)
        out.emplace_back(static_cast<Handler*>(handler.get()));
    return out;
  }

  std::vector<ComRef<ICoreWebView2ExecuteScriptCompletedHandler>> m_waiting_scripts;
  std::map<std::string, std::map<std::int64_t, ComRef<IUnknown>>> m_subscriptions;
  std::vector<std::string> m_made;
  std::int64_t m_next_token = 0;
};

class FakeController final : public ComFake<ICoreWebView2Controller> {
 public:
  explicit FakeController(ComRef<FakeWebView> webview) : webview(std::move(webview)) {}

  ComRef<FakeWebView> webview;
  std::optional<RECT> bounds;
  std::optional<bool> visible;
  int focus_moves = 0;
  bool closed = false;
  // The AcceleratorKeyPressed handler subscribed now, if any.
  ComRef<ICoreWebView2AcceleratorKeyPressedEventHandler> key_handler;

  // The engine offers a key press to the window.
  void key_pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    if (key_handler) key_handler->Invoke(this, args);
  }

  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    key_handler = ComRef(handler);
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    if (token.value == 1) key_handler = {};
    return S_OK;
  }

  // The zoom factor, and the ZoomFactorChanged handler subscribed now. A
  // change raises the event, whoever made it, as the engine does.
  double zoom = 1.0;
  ComRef<ICoreWebView2ZoomFactorChangedEventHandler> zoom_handler;
  // The user zooms with the engine's own keys or the wheel.
  void zoom_by_user(double factor) {
    zoom = factor;
    if (zoom_handler) zoom_handler->Invoke(this, nullptr);
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* value) override {
    *value = zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override {
    if (value != zoom) zoom_by_user(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                  EventRegistrationToken* token) override {
    zoom_handler = ComRef(h);
    token->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override {
    if (token.value == 2) zoom_handler = {};
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override {
    *value = ComRef<ICoreWebView2>(webview).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC) ++focus_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
};

class FakeEnvironment final : public ComFake<ICoreWebView2Environment13> {
 public:
  explicit FakeEnvironment(ComRef<FakeController> controller) : controller(std::move(controller)) {
    this->controller->webview->environment = this;
  }

  // Answers GetProcessExtendedInfos when set.
  std::function<HRESULT(ICoreWebView2GetProcessExtendedInfosCompletedHandler*)> process_infos;
  HRESULT STDMETHODCALLTYPE
  GetProcessExtendedInfos(ICoreWebView2GetProcessExtendedInfosCompletedHandler* handler) override {
    return process_infos ? process_infos(handler) : not_implemented("GetProcessExtendedInfos");
  }

  ComRef<FakeController> controller;
  // What CreateCoreWebView2Controller returns, and what its completion
  // hands over.
  HRESULT call_result = S_OK;
  HRESULT completion_result = S_OK;
  std::optional<HWND> parent;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
};

// What the glue asked the loader for, read back through the options.
struct EnvironmentRequest {
  bool made = false;
  std::optional<std::wstring> user_data_folder;
  std::wstring browser_arguments;
  std::wstring language;
  std::wstring target_version;
};

// A stand-in for the loader's environment creation: it records the request
// and completes with `environment` later (or fails as told).
std::function<HRESULT(const wchar_t*, ICoreWebView2EnvironmentOptions*,
                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>
fake_loader(EnvironmentRequest& request, ComRef<FakeEnvironment> environment,
            HRESULT call_result = S_OK, HRESULT completion_result = S_OK);

}  // namespace kestor::test
