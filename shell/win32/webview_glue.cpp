// SPDX-License-Identifier: MIT
#include "shell/win32/webview_glue.hpp"

#include <cstdint>
#include <cwchar>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "shell/platform/windows/browser_arguments.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/new_window_request.hpp"
#include "shell/win32/page_controls.hpp"
#include "shell/win32/page_renderer.hpp"
#include "shell/win32/popup_webview.hpp"
#include "shell/win32/web_error_status.hpp"
#include "shell/win32/web_message.hpp"
#include "shell/win32/webview_console.hpp"
#include "shell/win32/webview_downloads.hpp"
#include "shell/win32/webview_find.hpp"
#include "shell/win32/webview_notifications.hpp"
#include "shell/win32/webview_trust.hpp"

namespace kestor::win32 {
namespace {

using windows::narrow;
using windows::widen;

constexpr const char* devtools_disabled_text = "developer tools are not enabled for this window";

std::string hresult_text(HRESULT result) {
  return windows::system_error_text(static_cast<std::uint32_t>(result));
}

// A copy of `text` in task memory, as an engine getter hands out strings.
HRESULT task_memory_copy(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

// What the loader reads when it creates the environment. The target
// version is the SDK's own: the loader refuses a runtime older than it.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring language)
      : m_arguments(std::move(arguments)), m_language(std::move(language)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return task_memory_copy(m_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    m_arguments = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return task_memory_copy(m_language, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    m_language = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return task_memory_copy(m_target_version, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    m_target_version = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = m_single_sign_on;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    m_single_sign_on = allow;
    return S_OK;
  }

 private:
  std::wstring m_arguments;
  std::wstring m_language;
  std::wstring m_target_version = KESTOR_WEBVIEW2_TARGET_VERSION;
  BOOL m_single_sign_on = FALSE;
};

// Runs the thread's messages until `done` is set: the engine completes its
// asynchronous calls from the message loop of the thread that made them.
Result<void> pump_until(const bool& done, std::string_view waiting_for) {
  while (!done) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1)
      return make_error("the message loop failed while " + std::string(waiting_for) + ": " +
                        hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    if (got == 0) {
      // The quit request belongs to the loop that runs after us.
      PostQuitMessage(static_cast<int>(message.wParam));
      return make_error("the message loop ended while " + std::string(waiting_for));
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return {};
}

// The outcome of one of the engine's asynchronous calls. Shared with its
// completion handler, which may still run after a wait for it failed.
template <class T>
struct Completion {
  bool done = false;
  HRESULT result = S_OK;
  ComRef<T> value;
};

// Where the replies to one web view's calls go. Shared with the responders,
// which may be called on any thread and outlive the host.
struct ReplyTarget {
  std::thread::id ui_thread;
  std::function<void(std::function<void()>)> run_on_ui;
  // UI thread only from here on.
  ComRef<ICoreWebView2> webview;  // null once the host is closed
  // Counts the top-level documents: a reply goes only to the one that was
  // shown when its call came in. PostWebMessageAsString reaches whatever
  // document is shown when it runs.
  std::uint64_t document = 0;

  void post(std::uint64_t call_document, const std::string& text) {
    if (!webview) return;  // the web view is gone, and its pages with it
    if (call_document != document) {
      std::cerr << "kestor: a reply was dropped: the page that made the call is no longer shown\n";
      return;
    }
    const auto wide = widen(text);
    if (const HRESULT result = webview->PostWebMessageAsString(wide.c_str()); FAILED(result))
      std::cerr << "kestor: a reply could not be posted to the page: " << hresult_text(result)
                << '\n';
  }
};

const char* reason_text(std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason) {
  if (!reason) return "ended";
  switch (*reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED:
      return "ended unexpectedly";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE:
      return "was ended after it stopped responding";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED:
      return "was ended";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED:
      return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED:
      return "failed to start";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY:
      return "ran out of memory";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED:
      return "ended because its profile was deleted";
  }
  return "ended";
}

class WebView2Host final : public WebViewHost {
 public:
  WebView2Host(HWND parent, std::string label, const WebViewSetup& setup, WebViewEvents events,
               std::shared_ptr<CredentialStore> credentials,
               std::unique_ptr<DesktopNotifier> notifier)
      : m_parent(parent),
        m_label(std::move(label)),
        m_devtools(setup.devtools),
        m_events(std::move(events)),
        m_replies(std::make_shared<ReplyTarget>()),
        m_credentials(std::move(credentials)),
        m_trust(std::make_unique<WebViewTrust>(m_events, *m_credentials)),
        m_notifications(
            std::make_unique<WebViewNotifications>(m_events, m_label, setup, std::move(notifier))),
        m_downloads(std::make_unique<WebViewDownloads>(m_events, setup.url)) {
    m_replies->ui_thread = std::this_thread::get_id();
    m_replies->run_on_ui = m_events.run_on_ui;
  }
  WebView2Host(const WebView2Host&) = delete;
  WebView2Host& operator=(const WebView2Host&) = delete;
  ~WebView2Host() override { close(); }

  // Takes the web view of `controller`, applies the record's settings,
  // subscribes the events, adds the scripts and starts the first load.
  Result<void> attach(ComRef<ICoreWebView2Controller> controller,
                      const manifest::WindowConfig& config, const WebViewSetup& setup);
  // The same for a popup's web view, which the engine fills: its opener's
  // settings, no channel to the bridge, no scripts and no load.
  // `panel_url`: the panel's address, for its downloads.
  Result<void> attach_popup(ComRef<ICoreWebView2Controller> controller,
                            const manifest::WindowConfig& config, const std::string& panel_url);

  std::string url() const override { return m_committed_url; }

  void evaluate_script(std::string script) override {
    if (!m_webview) return;
    const auto wide = widen(script);
    // The result is not wanted, but the engine asks for a handler.
    const auto completed =
        make_com<ScriptExecuted>([](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
    if (const HRESULT result = m_webview->ExecuteScript(wide.c_str(), completed.get());
        FAILED(result))
      std::cerr << "kestor: a script could not be run in window `" << m_label
                << "`: " << hresult_text(result) << '\n';
  }

  void load_url(std::string url) override {
    if (!m_webview) return;
    m_shell_load = std::move(url);
    const auto wide = widen(m_shell_load);
    if (const HRESULT result = m_webview->Navigate(wide.c_str()); FAILED(result))
      std::cerr << "kestor: window `" << m_label
                << "` could not start a load: " << hresult_text(result) << '\n';
  }

  void reload() override {
    if (!m_webview) return;
    m_reload_requested = true;
    m_webview->Reload();
  }

  void set_bounds(const RECT& bounds) override {
    if (m_controller) m_controller->put_Bounds(bounds);
  }
  void set_visible(bool visible) override {
    m_window_shows = visible;
    show_or_hide();
  }
  void focus() override {
    if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  WebProcessState process_state() const override { return m_process_state; }

  // WebView2 can open its developer tools but not close them: the user
  // closes their window.
  Result<void> toggle_devtools() override {
    if (!m_devtools) return make_error(devtools_disabled_text);
    if (!m_webview) return make_error("the web view is closed");
    if (const HRESULT result = m_webview->OpenDevToolsWindow(); FAILED(result))
      return make_error("the developer tools could not be opened: " + hresult_text(result));
    return {};
  }

  bool trust_certificate(std::string_view host, std::string_view fingerprint) override {
    return m_trust->trust_certificate(host, fingerprint);
  }

  bool can_find() override { return m_find && m_find->available(); }
  void find(std::string text) override {
    if (m_find) m_find->find(widen(text));
  }
  void find_next() override {
    if (m_find) m_find->next();
  }
  void find_previous() override {
    if (m_find) m_find->previous();
  }
  void stop_find() override {
    if (m_find) m_find->stop();
  }

  void restart_process(std::string url) override;

  void close() override {
    m_life.reset();
    m_trust->close();
    m_find.reset();
    m_notifications->close();
    m_downloads->close();
    for (auto& unsubscribe : m_unsubscribe) unsubscribe();
    m_unsubscribe.clear();
    m_replies->webview.reset();
    m_controls.reset();
    if (m_controller) m_controller->Close();
    m_webview.reset();
    m_controller.reset();
  }

 private:
  Result<void> apply_settings(const manifest::WindowConfig& config);
  Result<void> subscribe_events();
  Result<void> subscribe_keys();
  Result<void> add_scripts(const std::vector<std::string>& scripts);

  template <class HandlerObject, class Add, class Remove, class Run>
  Result<void> subscribe(std::string_view event, Add add, Remove remove, Run run);

  void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                              Navigation::Frame frame);
  void on_content_loading(ICoreWebView2ContentLoadingEventArgs* args);
  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void commit(std::string url);
  void show_or_hide();
  void ask_whether_responsive();
  void renderer_found(Result<DWORD> process);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  Navigation::Initiator initiator_of(ICoreWebView2NavigationStartingEventArgs* args,
                                     const Navigation& navigation);

  HWND m_parent;
  std::string m_label;
  bool m_devtools;
  WebViewEvents m_events;
  std::shared_ptr<ReplyTarget> m_replies;
  std::shared_ptr<CredentialStore> m_credentials;
  std::unique_ptr<WebViewTrust> m_trust;
  std::unique_ptr<WebViewFind> m_find;
  std::unique_ptr<WebViewNotifications> m_notifications;
  std::unique_ptr<WebViewDownloads> m_downloads;
  // The record the web view was made with; its popups take its settings.
  manifest::WindowConfig m_config;
  ComRef<ICoreWebView2Controller> m_controller;
  ComRef<ICoreWebView2> m_webview;
  std::vector<std::function<void()>> m_unsubscribe;
  std::unique_ptr<PageControls> m_controls;
  std::string m_committed_url;
  WebProcessState m_process_state = WebProcessState::responsive;
  // The address of the shell's own last load and whether the shell asked
  // for a reload; who started the top-level load in progress, which its
  // redirects keep.
  std::string m_shell_load;
  bool m_reload_requested = false;
  Navigation::Initiator m_initiator = Navigation::Initiator::document;
  std::optional<std::string> m_initiator_url;
  // The target of the top-level load in progress, as of its last start or
  // redirect: the address a failure is about.
  std::string m_loading_url;
  // Whether the window shows the web view, and whether the engine's page
  // about a failed load is kept out of sight (from its commit until the
  // program has said it sees to the failure, then until the next page).
  bool m_window_shows = true;
  bool m_hide_engine_page = false;
  // Whether a script waits to tell that an unresponsive page answers again.
  bool m_asking_responsive = false;
  // The address to load once the renderer the shell ends is gone, and
  // whether it is being looked for or ended.
  std::optional<std::string> m_restart_url;
  bool m_ending_renderer = false;
  // Gone with close(): completions that come later find nothing to do.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

Result<void> WebView2Host::attach(ComRef<ICoreWebView2Controller> controller,
                                  const manifest::WindowConfig& config, const WebViewSetup& setup) {
  m_controller = std::move(controller);
  if (const HRESULT result = m_controller->get_CoreWebView2(m_webview.put());
      FAILED(result) || !m_webview)
    return make_error("the WebView2 controller has no web view: " +
                      hresult_text(FAILED(result) ? result : E_POINTER));
  m_replies->webview = m_webview;
  m_find = std::make_unique<WebViewFind>(m_webview, [this](const FindMatches& matches) {
    if (m_events.on_find_matches) m_events.on_find_matches(matches);
  });
  m_config = config;
  if (auto applied = apply_settings(config); !applied) return applied;
  if (auto subscribed = subscribe_events(); !subscribed) return subscribed;
  m_controls = std::make_unique<PageControls>(m_controller, m_webview, m_events, m_label,
                                              m_devtools, setup.profile_dir);
  if (auto attached = m_controls->attach(m_unsubscribe); !attached) return attached;
  if (auto subscribed = subscribe_keys(); !subscribed) return subscribed;
  if (auto subscribed = m_trust->subscribe(m_webview, m_unsubscribe); !subscribed)
    return subscribed;
  if (auto subscribed = m_notifications->subscribe(m_webview, m_unsubscribe); !subscribed)
    return subscribed;
  // A convenience of debug builds: without it the window still works.
  if (setup.console_to_stderr)
    if (auto written = write_console_to_stderr(m_webview, m_unsubscribe); !written)
      std::cerr << "kestor: " << written.error_text() << '\n';
  if (auto subscribed = m_downloads->subscribe(m_webview, m_unsubscribe); !subscribed)
    return subscribed;
  // Every script is in place before the first document is created.
  if (auto added = add_scripts(setup.scripts); !added) return added;
  load_url(setup.url);
  return {};
}

Result<void> WebView2Host::attach_popup(ComRef<ICoreWebView2Controller> controller,
                                        const manifest::WindowConfig& config,
                                        const std::string& panel_url) {
  m_controller = std::move(controller);
  if (const HRESULT result = m_controller->get_CoreWebView2(m_webview.put());
      FAILED(result) || !m_webview)
    return make_error("the WebView2 controller has no web view: " +
                      hresult_text(FAILED(result) ? result : E_POINTER));
  m_replies->webview = m_webview;
  m_config = config;
  if (auto applied = apply_settings(config); !applied) return applied;
  // The bridge has no channel here: a popup's page gets no window.kestor.
  ComRef<ICoreWebView2Settings> settings;
  if (const HRESULT result = m_webview->get_Settings(settings.put());
      FAILED(result) || !settings || FAILED(settings->put_IsWebMessageEnabled(FALSE)))
    return make_error("the popup's web view keeps its message channel");
  if (auto subscribed = subscribe_events(); !subscribed) return subscribed;
  if (auto subscribed = subscribe_popup_events(m_webview, m_events, m_unsubscribe); !subscribed)
    return subscribed;
  if (auto subscribed = subscribe_keys(); !subscribed) return subscribed;
  // Its downloads ask in the save dialog, over the popup, as its opener's do.
  m_downloads = std::make_unique<WebViewDownloads>(m_events, panel_url);
  if (auto subscribed = m_downloads->subscribe(m_webview, m_unsubscribe); !subscribed)
    return subscribed;
  return m_trust->subscribe(m_webview, m_unsubscribe);
}

Result<void> WebView2Host::apply_settings(const manifest::WindowConfig& config) {
  ComRef<ICoreWebView2Settings> settings;
  HRESULT result = m_webview->get_Settings(settings.put());
  if (SUCCEEDED(result) && !settings) result = E_POINTER;
  const auto apply = [&](HRESULT step) {
    if (SUCCEEDED(result)) result = step;
  };
  if (SUCCEEDED(result)) {
    apply(settings->put_AreDevToolsEnabled(m_devtools ? TRUE : FALSE));
    apply(settings->put_IsScriptEnabled(config.javascript_disabled ? FALSE : TRUE));
    // The page reaches the shell through the bridge alone.
    apply(settings->put_IsWebMessageEnabled(TRUE));
    apply(settings->put_AreHostObjectsAllowed(FALSE));
    // The engine's own link-address bar at the bottom of the view.
    apply(settings->put_IsStatusBarEnabled(FALSE));
    // The zoom keys and Ctrl with the wheel; the level is kept (PageControls).
    apply(settings->put_IsZoomControlEnabled(TRUE));
  }
  if (FAILED(result))
    return make_error("the web view's settings could not be applied: " + hresult_text(result));
  if (config.user_agent) {
    const auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
    if (!settings2)
      return make_error("the WebView2 runtime is too old to set the web view's user agent");
    const auto agent = widen(*config.user_agent);
    if (const HRESULT set = settings2->put_UserAgent(agent.c_str()); FAILED(set))
      return make_error("the web view's user agent could not be set: " + hresult_text(set));
  }
  return {};
}

template <class HandlerObject, class Add, class Remove, class Run>
Result<void> WebView2Host::subscribe(std::string_view event, Add add, Remove remove, Run run) {
  const auto handler = make_com<HandlerObject>(std::move(run));
  EventRegistrationToken token{};
  if (const HRESULT result = add(m_webview.get(), handler.get(), &token); FAILED(result))
    return make_error("the web view's " + std::string(event) +
                      " event could not be subscribed: " + hresult_text(result));
  m_unsubscribe.push_back([webview = m_webview, remove, token] { remove(webview.get(), token); });
  return {};
}

// The events are the web view's own. A frame's message event
// (ICoreWebView2Frame) is never subscribed: a frame must not reach the
// bridge, and the web view's message event hears the top-level document
// only.
Result<void> WebView2Host::subscribe_events() {
  auto subscribed = subscribe<NavigationStartingHandler>(
      "NavigationStarting",
      [](ICoreWebView2* webview, auto* handler, EventRegistrationToken* token) {
        return webview->add_NavigationStarting(handler, token);
      },
      [](ICoreWebView2* webview, EventRegistrationToken token) {
        webview->remove_NavigationStarting(token);
      },
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        on_navigation_starting(args, Navigation::Frame::top);
        return S_OK;
      });
  if (!subscribed) return subscribed;
  // The engine names no frame, so the frame is unknown to the policy.
  subscribed = subscribe<NavigationStartingHandler>(
      "FrameNavigationStarting",
      [](ICoreWebView2* webview, auto* handler, EventRegistrationToken* token) {
        return webview->add_FrameNavigationStarting(handler, token);
      },
      [](ICoreWebView2* webview, EventRegistrationToken token) {
        webview->remove_FrameNavigationStarting(token);
      },
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        on_navigation_starting(args, Navigation::Frame::unknown);
        return S_OK;
      });
  if (!subscribed) return subscribed;
  subscribed = subscribe<ContentLoadingHandler>(
      "ContentLoading",
      [](ICoreWebView2* webview, auto* handler, EventRegistrationToken* token) {
        return webview->add_ContentLoading(handler, token);
      },
      [](ICoreWebView2* webview, EventRegistrationToken token) {
        webview->remove_ContentLoading(token);
      },
      [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
        on_content_loading(args);
        return S_OK;
      });
  if (!subscribed) return subscribed;
  // The top-level document's only: a frame that fails shows the engine's
  // page in its place, as in a browser.
  subscribed = subscribe<NavigationCompletedHandler>(
      "NavigationCompleted",
      [](ICoreWebView2* webview, auto* handler, EventRegistrationToken* token) {
        return webview->add_NavigationCompleted(handler, token);
      },
      [](ICoreWebView2* webview, EventRegistrationToken token) {
        webview->remove_NavigationCompleted(token);
      },
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        on_navigation_completed(args);
        return S_OK;
      });
  if (!subscribed) return subscribed;
  subscribed = subscribe<WebMessageHandler>(
      "WebMessageReceived",
      [](ICoreWebView2* webview, auto* handler, EventRegistrationToken* token) {
        return webview->add_WebMessageReceived(handler, token);
      },
      [](ICoreWebView2* webview, EventRegistrationToken token) {
        webview->remove_WebMessageReceived(token);
      },
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        on_web_message(args);
        return S_OK;
      });
  if (!subscribed) return subscribed;
  // The engine opens no window of its own: the program decides each
  // request, from the top-level document or a frame (see on_new_window).
  subscribed = subscribe<NewWindowHandler>(
      "NewWindowRequested",
      [](ICoreWebView2* webview, auto* handler, EventRegistrationToken* token) {
        return webview->add_NewWindowRequested(handler, token);
      },
      [](ICoreWebView2* webview, EventRegistrationToken token) {
        webview->remove_NewWindowRequested(token);
      },
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return on_new_window(args);
      });
  if (!subscribed) return subscribed;
  return subscribe<ProcessFailedHandler>(
      "ProcessFailed",
      [](ICoreWebView2* webview, auto* handler, EventRegistrationToken* token) {
        return webview->add_ProcessFailed(handler, token);
      },
      [](ICoreWebView2* webview, EventRegistrationToken token) {
        webview->remove_ProcessFailed(token);
      },
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        on_process_failed(args);
        return S_OK;
      });
}

// Keys pressed in the web view go to the engine's process, not to this
// thread's message loop: the engine offers the window those a browser would
// treat as shortcuts, so that the window's menu shortcuts work while the
// page has the focus. The others decide what the engine does with its own
// keys (PageControls).
Result<void> WebView2Host::subscribe_keys() {
  const auto handler = make_com<AcceleratorKeyHandler>(
      [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT key = 0;
        INT lparam = 0;
        if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
            FAILED(args->get_KeyEventLParam(&lparam)))
          return S_OK;
        MSG message{};
        message.hwnd = m_parent;
        switch (kind) {
          case COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN:
            message.message = WM_KEYDOWN;
            break;
          case COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP:
            message.message = WM_KEYUP;
            break;
          case COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN:
            message.message = WM_SYSKEYDOWN;
            break;
          case COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP:
            message.message = WM_SYSKEYUP;
            break;
        }
        message.wParam = key;
        message.lParam = static_cast<LPARAM>(static_cast<std::uint32_t>(lparam));
        const bool taken = (m_events.on_accelerator_key && m_events.on_accelerator_key(message)) ||
                           (m_controls && m_controls->key_pressed(args, message));
        if (taken) args->put_Handled(TRUE);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (const HRESULT result = m_controller->add_AcceleratorKeyPressed(handler.get(), &token);
      FAILED(result))
    return make_error("the web view's AcceleratorKeyPressed event could not be subscribed: " +
                      hresult_text(result));
  m_unsubscribe.push_back(
      [controller = m_controller, token] { controller->remove_AcceleratorKeyPressed(token); });
  return {};
}

Result<void> WebView2Host::add_scripts(const std::vector<std::string>& scripts) {
  // One at a time, each in place before the next: they run in the order
  // they were added, and the bridge comes before the scripts that use it.
  for (std::size_t index = 0; index < scripts.size(); ++index) {
    auto completion = std::make_shared<Completion<IUnknown>>();
    const auto completed = make_com<ScriptAdded>([completion](HRESULT error, LPCWSTR) {
      completion->result = error;
      completion->done = true;
      return S_OK;
    });
    const auto script = top_level_only(scripts[index]);
    HRESULT result =
        m_webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), completed.get());
    if (SUCCEEDED(result)) {
      if (auto waited = pump_until(completion->done, "a page script was being added"); !waited)
        return waited;
      result = completion->result;
    }
    if (FAILED(result))
      return make_error("page script " + std::to_string(index + 1) +
                        " could not be added to the web view: " + hresult_text(result));
  }
  return {};
}

Navigation::Initiator WebView2Host::initiator_of(ICoreWebView2NavigationStartingEventArgs* args,
                                                 const Navigation& navigation) {
  const bool reload_requested = std::exchange(m_reload_requested, false);
  const std::string shell_load = std::exchange(m_shell_load, {});
  const auto args3 = ComRef(args).query<ICoreWebView2NavigationStartingEventArgs3>(
      IID_ICoreWebView2NavigationStartingEventArgs3);
  if (args3) {
    auto kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    if (SUCCEEDED(args3->get_NavigationKind(&kind)) &&
        kind != COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT)
      return Navigation::Initiator::history;
  } else if (reload_requested) {
    // A runtime that does not tell the kind still tells our own reloads.
    return Navigation::Initiator::history;
  }
  if (!shell_load.empty() && navigation.target == shell_load && !navigation.user_gesture)
    return Navigation::Initiator::shell;
  return Navigation::Initiator::document;
}

// The referrer the engine sends for the navigation, when it sends one.
std::optional<std::string> referrer_of(ICoreWebView2NavigationStartingEventArgs* args) {
  ComRef<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(args->get_RequestHeaders(headers.put())) || !headers) return std::nullopt;
  BOOL present = FALSE;
  if (FAILED(headers->Contains(L"Referer", &present)) || !present) return std::nullopt;
  wchar_t* raw = nullptr;
  if (FAILED(headers->GetHeader(L"Referer", &raw)) || raw == nullptr) return std::nullopt;
  const CoTaskText value(raw);
  return narrow(value.get());
}

void WebView2Host::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                                          Navigation::Frame frame) {
  Navigation navigation;
  navigation.target = narrow(read_text([&](LPWSTR* uri) { return args->get_Uri(uri); }));
  navigation.frame = frame;
  navigation.shown = m_committed_url;
  BOOL user = FALSE;
  navigation.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
  if (frame == Navigation::Frame::top) {
    BOOL redirected = FALSE;
    if (FAILED(args->get_IsRedirected(&redirected)) || !redirected) {
      m_initiator = initiator_of(args, navigation);
      m_initiator_url = referrer_of(args);
    }
    navigation.initiator = m_initiator;
    navigation.initiator_url = m_initiator_url;
  } else {
    navigation.initiator = Navigation::Initiator::document;
    navigation.initiator_url = referrer_of(args);
  }
  const bool allowed = !m_events.on_navigation || m_events.on_navigation(navigation);
  if (frame == Navigation::Frame::top)
    m_trust->navigation_started(allowed ? navigation.target : std::string());
  if (!allowed) {
    args->put_Cancel(TRUE);
    return;
  }
  if (frame == Navigation::Frame::top) m_loading_url = navigation.target;
  m_downloads->navigation_started(navigation.target, referrer_of(args), navigation.user_gesture,
                                  frame == Navigation::Frame::top);
}

// A new top-level document: raised once per document, before any of its
// scripts run (ours included), and not for a change within the document.
void WebView2Host::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
  ++m_replies->document;
  m_trust->document_started();
  const bool recovered = m_process_state != WebProcessState::responsive;
  m_process_state = WebProcessState::responsive;
  if (recovered && m_events.on_process_state)
    m_events.on_process_state(WebProcessState::responsive, "a new page is loading",
                              WebProcessEnd::crashed);
  BOOL error_page = FALSE;
  if (args == nullptr || FAILED(args->get_IsErrorPage(&error_page))) error_page = FALSE;
  // The engine's page about a failed load: out of sight until
  // NavigationCompleted tells whether the program sees to the failure. The
  // page the window showed is gone either way.
  m_hide_engine_page = error_page != FALSE;
  show_or_hide();
  if (error_page) return;
  commit(narrow(read_text([&](LPWSTR* uri) { return m_webview->get_Source(uri); })));
}

void WebView2Host::commit(std::string url) {
  m_committed_url = std::move(url);
  if (m_events.on_page_committed) m_events.on_page_committed(m_committed_url);
}

void WebView2Host::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = TRUE;
  if (FAILED(args->get_IsSuccess(&success)) || success) return;
  const bool engine_page = m_hide_engine_page;
  std::string url = std::exchange(m_loading_url, {});
  if (url.empty()) url = narrow(read_text([&](LPWSTR* uri) { return m_webview->get_Source(uri); }));
  // A server that answered sent a page, whatever its status.
  int http_status = 0;
  const auto args2 = ComRef(args).query<ICoreWebView2NavigationCompletedEventArgs2>(
      IID_ICoreWebView2NavigationCompletedEventArgs2);
  if (args2 && SUCCEEDED(args2->get_HttpStatusCode(&http_status)) && http_status > 0) {
    m_hide_engine_page = false;
  } else if (m_trust->certificate_error_taken()) {
    // The program asks about the certificate and shows what follows; the
    // engine's page about the cancelled load stays out of sight until the
    // next page commits.
    m_hide_engine_page = true;
  } else {
    auto status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    const auto cause = load_failure_cause(status);
    LoadFailure failure;
    failure.url = url;
    failure.cause = cause.value_or(LoadFailureCause::other);
    failure.detail = describe_web_error(status);
    // Hidden until the next page commits.
    m_hide_engine_page = cause && m_events.on_load_failed && m_events.on_load_failed(failure);
  }
  show_or_hide();
  // The engine's page stands, as a page of its own.
  if (engine_page && !m_hide_engine_page) commit(std::move(url));
}

void WebView2Host::show_or_hide() {
  if (m_controller)
    m_controller->put_IsVisible(m_window_shows && !m_hide_engine_page ? TRUE : FALSE);
}

void WebView2Host::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  wchar_t* raw = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&raw)) || raw == nullptr) return;
  const std::shared_ptr<wchar_t> json(raw, CoTaskMemDeleter{});
  InboundMessage message;
  // Anything but a string is not a call of the bridge's: left unanswered.
  if (!read_web_message(json, std::wstring_view(json.get()), message)) return;
  message.page_url = narrow(read_text([&](LPWSTR* uri) { return args->get_Source(uri); }));
  message.window_label = m_label;
  message.webview_label = m_label;
  Responder respond = [target = m_replies, document = m_replies->document](std::string text) {
    if (std::this_thread::get_id() == target->ui_thread) {
      target->post(document, text);
      return;
    }
    target->run_on_ui([target, document, text = std::move(text)] { target->post(document, text); });
  };
  if (m_events.on_message) m_events.on_message(std::move(message), std::move(respond));
}

// Handled, with no window given: nothing opens in the engine, and
// window.open() returns null. The program hands an address to the default
// handler itself. A script's blank popup opens in a window of the
// program's, with a web view of the same environment (popup_webview.cpp).
HRESULT WebView2Host::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  const auto request = new_window_request(args);
  const auto verdict =
      m_events.on_new_window ? m_events.on_new_window(request) : NewWindowVerdict::refuse;
  if (verdict != NewWindowVerdict::open_popup) return args->put_Handled(TRUE);
  if (!m_events.admit_popup || m_events.admit_popup(popup_asker(args), request.user_gesture))
    return args->put_Handled(TRUE);
  // The popup's host is made of copies of what it takes from this one: the
  // opener may be gone by the time the engine has made its web view.
  return open_popup(
      args, m_webview, m_label, m_events.open_popup,
      [config = m_config, devtools = m_devtools, credentials = m_credentials,
       panel_url = m_downloads->panel_url()](
          ComRef<ICoreWebView2Controller> controller,
          PopupTarget& target) -> Result<std::unique_ptr<WebViewHost>> {
        WebViewSetup setup;
        setup.devtools = devtools;
        auto host = std::make_unique<WebView2Host>(target.parent, target.label, setup,
                                                   std::move(target.events), credentials,
                                                   make_tray_notifier(target.parent));
        if (auto attached = host->attach_popup(std::move(controller), config, panel_url); !attached)
          return attached.error();
        return std::unique_ptr<WebViewHost>(std::move(host));
      });
}

void WebView2Host::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  auto kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason;
  if (const auto args2 = ComRef(args).query<ICoreWebView2ProcessFailedEventArgs2>(
          IID_ICoreWebView2ProcessFailedEventArgs2)) {
    auto told = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    if (SUCCEEDED(args2->get_Reason(&told))) reason = told;
  }
  WebProcessState state = WebProcessState::gone;
  std::string what;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      what = std::string("the browser process ") + reason_text(reason);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      what = std::string("the page's render process ") + reason_text(reason);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Raised again while the hang lasts; told once. A process that is
      // gone stays gone until a page loads again.
      if (m_process_state != WebProcessState::responsive || m_ending_renderer) return;
      state = WebProcessState::unresponsive;
      what = "the page's render process stopped responding";
      break;
    default:
      // A frame's, the GPU's or a helper's process: the engine starts it
      // again by itself, and the page goes on.
      std::cerr << "kestor: a helper process of the web view of window `" << m_label << "` "
                << reason_text(reason) << "; the page goes on\n";
      return;
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && m_ending_renderer) {
    // The renderer the shell ended: no crash to recover from. The page
    // comes back in a new one.
    m_ending_renderer = false;
    if (m_restart_url) load_url(*std::exchange(m_restart_url, std::nullopt));
    return;
  }
  m_process_state = state;
  // The engine's own memory handling ended it (see docs/behaviour.md): as a page
  // over a memory limit, never reloaded by itself.
  const auto end = reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY
                       ? WebProcessEnd::out_of_memory
                       : WebProcessEnd::crashed;
  if (m_events.on_process_state) m_events.on_process_state(state, what, end);
  if (state == WebProcessState::unresponsive) ask_whether_responsive();
}

// WebView2 tells when the page's renderer stops responding, not when it
// answers again. A script it is handed runs once the page's own scripts let
// go of the renderer; its completion says the page answers again.
void WebView2Host::ask_whether_responsive() {
  if (m_asking_responsive || !m_webview) return;
  const auto document = m_replies->document;
  const auto answered = make_com<ScriptExecuted>([this, life = std::weak_ptr<int>(m_life),
                                                  document](HRESULT result, LPCWSTR) {
    if (life.expired()) return S_OK;
    m_asking_responsive = false;
    if (FAILED(result) || document != m_replies->document ||
        m_process_state != WebProcessState::unresponsive)
      return S_OK;
    m_process_state = WebProcessState::responsive;
    if (m_events.on_process_state)
      m_events.on_process_state(WebProcessState::responsive,
                                "the page's render process answers again", WebProcessEnd::crashed);
    return S_OK;
  });
  if (SUCCEEDED(m_webview->ExecuteScript(L"0", answered.get()))) m_asking_responsive = true;
}

void WebView2Host::restart_process(std::string url) {
  if (!m_webview) return;
  // Asked again while the renderer that was ended is still reported alive:
  // the engine has lost track of it, and the load goes ahead.
  if (m_ending_renderer) {
    m_ending_renderer = false;
    m_restart_url.reset();
    load_url(std::move(url));
    return;
  }
  const bool looking = m_restart_url.has_value();
  m_restart_url = std::move(url);
  if (looking) return;
  find_page_renderer(m_webview, [this, life = std::weak_ptr<int>(m_life)](Result<DWORD> process) {
    if (!life.expired()) renderer_found(std::move(process));
  });
}

void WebView2Host::renderer_found(Result<DWORD> process) {
  if (!m_restart_url) return;
  Result<void> ended = process ? end_process(*process) : Result<void>(process.error());
  if (ended) {
    std::cerr << "kestor: ended the render process (" << *process << ") of the page of window `"
              << m_label << "`; the page loads in a new one\n";
    // ProcessFailed reports the end; the load follows it.
    m_ending_renderer = true;
    return;
  }
  // A renderer that answers again takes the load; a hung one keeps the
  // page until the engine ends it.
  std::cerr << "kestor: the render process of the page of window `" << m_label
            << "` could not be ended (" << ended.error_text() << "); loading the page anew\n";
  load_url(*std::exchange(m_restart_url, std::nullopt));
}

}  // namespace

ComRef<ICoreWebView2EnvironmentOptions> make_environment_options(
    const manifest::WindowConfig& config, const WebViewSetup& setup) {
  return make_com<EnvironmentOptions>(
      widen(windows::webview2_browser_arguments(config)),
      setup.languages.empty() ? std::wstring() : widen(setup.languages.front()));
}

std::wstring top_level_only(std::string_view script) {
  // A block, not a function: the script's var and function declarations
  // stay where they would be without it.
  std::wstring guarded = L"if (window.top === window) {\n";
  guarded += widen(script);
  guarded += L"\n}\n";
  return guarded;
}

Result<std::unique_ptr<WebViewHost>> create_webview_with(
    const CreateEnvironment& create_environment, HWND parent, const manifest::WindowConfig& config,
    const WebViewSetup& setup, WebViewEvents events, std::unique_ptr<CredentialStore> credentials,
    std::unique_ptr<DesktopNotifier> notifier) {
  const auto options = make_environment_options(config, setup);
  const std::wstring data_folder = setup.profile_dir ? setup.profile_dir->wstring() : L"";

  auto environment = std::make_shared<Completion<ICoreWebView2Environment>>();
  const auto environment_created = make_com<EnvironmentCompleted>(
      [environment](HRESULT error, ICoreWebView2Environment* created) {
        environment->result = error;
        environment->value = ComRef(created);
        environment->done = true;
        return S_OK;
      });
  HRESULT result = create_environment(setup.profile_dir ? data_folder.c_str() : nullptr,
                                      options.get(), environment_created.get());
  if (SUCCEEDED(result)) {
    if (auto waited = pump_until(environment->done, "the WebView2 environment was being created");
        !waited)
      return waited.error();
    result = environment->result;
    if (SUCCEEDED(result) && !environment->value) result = E_POINTER;
  }
  if (FAILED(result))
    return make_error("the WebView2 environment could not be created: " + hresult_text(result));

  auto controller = std::make_shared<Completion<ICoreWebView2Controller>>();
  const auto controller_created =
      make_com<ControllerCompleted>([controller](HRESULT error, ICoreWebView2Controller* created) {
        controller->result = error;
        controller->value = ComRef(created);
        controller->done = true;
        return S_OK;
      });
  result = environment->value->CreateCoreWebView2Controller(parent, controller_created.get());
  if (SUCCEEDED(result)) {
    if (auto waited = pump_until(controller->done, "the WebView2 web view was being created");
        !waited)
      return waited.error();
    result = controller->result;
    if (SUCCEEDED(result) && !controller->value) result = E_POINTER;
  }
  if (FAILED(result))
    return make_error("the WebView2 web view could not be created: " + hresult_text(result));

  if (!credentials) credentials = make_windows_credential_store();
  if (!notifier) notifier = make_tray_notifier(parent);
  auto host = std::make_unique<WebView2Host>(parent, config.label, setup, std::move(events),
                                             std::move(credentials), std::move(notifier));
  if (auto attached = host->attach(std::move(controller->value), config, setup); !attached)
    return attached.error();
  return std::unique_ptr<WebViewHost>(std::move(host));
}

}  // namespace kestor::win32
