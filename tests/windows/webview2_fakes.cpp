// SPDX-License-Identifier: MIT
#include "webview2_fakes.hpp"

#include <cwchar>
#include <deque>
#include <utility>

#include "shell/platform/windows/wide_text.hpp"

namespace kestor::test {
namespace {

// Plays the browser's side of WebView2 for the tests. Completions such as a created controller or
// an added script go through a queue of tasks, run one by one from the thread's message loop, so
// callers see them after their call has returned, as with the real engine. Events take the other
// path: a test calls a method of FakeWebView, which invokes the subscribed handlers at once. Calls
// from the code under test are recorded for the test to compare. The queue is shared by all fakes
// and has no lock, so defer and run_deferred belong on one thread.
std::deque<std::function<void()>>& deferred() {
  static std::deque<std::function<void()>> tasks;
  return tasks;
}

// One timer per task; each runs the oldest task, so they run in order.
void CALLBACK run_one(HWND, UINT, UINT_PTR timer, DWORD) {
  // Windows timers repeat until they are killed; without this one defer would fire again and
  // again.
  KillTimer(nullptr, timer);
  if (deferred().empty()) return;
  // The task leaves the queue before it runs, because it may defer further tasks or pump messages
  // itself.
  auto task = std::move(deferred().front());
  deferred().pop_front();
  task();
}

}  // namespace

void defer(std::function<void()> task) {
  deferred().push_back(std::move(task));
  // Without a window the timer belongs to the calling thread and fires from that thread's message
  // loop, so a task does not run until messages are dispatched.
  SetTimer(nullptr, 0, 0, run_one);
}

// Pumps messages until the queue is empty, including tasks that were added by tasks run here.
void run_deferred() {
  while (!deferred().empty()) {
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the wait, and tasks still
    // queued stay there.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Copies text the way COM getters return strings: in memory from CoTaskMemAlloc, which the caller
// frees with CoTaskMemFree. The extra unit in the size is for the terminating null.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

std::string utf8(std::wstring_view text) {
  return windows::narrow(text);
}

// unsubscribe leaves an event's entry in the map even when its last handler is gone, so empty
// entries have to be skipped.
std::set<std::string> FakeWebView::subscribed() const {
  std::set<std::string> names;
  for (const auto& [event, handlers] : m_subscriptions)
    if (!handlers.empty()) names.insert(event);
  return names;
}

HRESULT FakeWebView::subscribe(const char* event, IUnknown* handler,
                               EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  // One counter serves all events, so a token from one event does not match a handler of another.
  token->value = ++m_next_token;
  m_subscriptions[event][token->value] = ComRef<IUnknown>(handler);
  // Records the order in which subscriptions were made; unlike the map, it is not reduced by
  // unsubscribe.
  m_made.emplace_back(event);
  return S_OK;
}

HRESULT FakeWebView::unsubscribe(const char* event, EventRegistrationToken token) {
  auto found = m_subscriptions.find(event);
  // Covers an event that was never subscribed as well as a token that is unknown or already
  // removed, so removing a handler twice fails the second time.
  if (found == m_subscriptions.end() || found->second.erase(token.value) == 0) return E_INVALIDARG;
  return S_OK;
}

void FakeWebView::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  for (const auto& handler :
       handlers<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting"))
    handler->Invoke(this, args);
}

void FakeWebView::frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  for (const auto& handler :
       handlers<ICoreWebView2NavigationStartingEventHandler>("FrameNavigationStarting"))
    handler->Invoke(this, args);
}

void FakeWebView::new_document(const std::wstring& url, bool error_page) {
  // Set before the event is raised, so a handler that asks for the source sees the new document's
  // address.
  source = url;
  const auto args = make_com<FakeContentLoadingArgs>();
  args->error_page = error_page;
  for (const auto& handler : handlers<ICoreWebView2ContentLoadingEventHandler>("ContentLoading"))
    handler->Invoke(this, args.get());
}

void FakeWebView::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  for (const auto& handler :
       handlers<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted"))
    handler->Invoke(this, args);
}

void FakeWebView::answer_scripts() {
  // The waiting list is emptied before the handlers run. A script that a handler starts while the
  // view is still hung therefore waits for the next answer instead of changing the list being
  // walked.
  for (const auto& done : std::exchange(m_waiting_scripts, {})) done->Invoke(S_OK, L"0");
}

void FakeWebView::message(const std::wstring& sender, const std::wstring& json) {
  const auto args = make_com<FakeMessageArgs>();
  args->source = sender;
  args->json = json;
  for (const auto& handler :
       handlers<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived"))
    handler->Invoke(this, args.get());
}

void FakeWebView::new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  for (const auto& handler :
       handlers<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested"))
    handler->Invoke(this, args);
}

void FakeWebView::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  for (const auto& handler : handlers<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed"))
    handler->Invoke(this, args);
}

void FakeWebView::certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
  for (const auto& handler : handlers<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
           "ServerCertificateErrorDetected"))
    handler->Invoke(this, args);
}

void FakeWebView::authentication_requested(
    ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
  for (const auto& handler : handlers<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
           "BasicAuthenticationRequested"))
    handler->Invoke(this, args);
}

HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** value) {
  *value = ComRef<ICoreWebView2Settings>(settings).detach();
  return S_OK;
}

HRESULT FakeWebView::Navigate(LPCWSTR uri) {
  journal.push_back("navigate " + utf8(uri));
  return S_OK;
}

HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  // The engine takes the next script before this one is in place; the
  // journal shows whether the glue waited.
  scripts.emplace_back(script);
  // Scripts are numbered from 1 in the order they were added; a test uses the same number as the
  // key in script_results to make one of them fail.
  const auto number = scripts.size();
  journal.push_back("add script " + std::to_string(number));
  const auto found = script_results.find(number);
  const HRESULT result = found != script_results.end() ? found->second : S_OK;
  // The result was looked up when the call was made, so later changes to script_results do not
  // affect it. The references keep the view and the handler alive until the task runs.
  defer([self = ComRef<FakeWebView>(this), done = ComRef(handler), number, result] {
    self->journal.push_back("script " + std::to_string(number) + " added");
    done->Invoke(result, SUCCEEDED(result) ? L"script-id" : nullptr);
  });
  return S_OK;
}

HRESULT FakeWebView::ExecuteScript(LPCWSTR script,
                                   ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  journal.push_back("execute " + utf8(script));
  // A hung page takes the script but does not answer; the handler is kept until the test calls
  // answer_scripts.
  if (hung) {
    m_waiting_scripts.emplace_back(handler);
    return S_OK;
  }
  defer([done = ComRef(handler)] {
    if (done) done->Invoke(S_OK, L"null");
  });
  return S_OK;
}

HRESULT FakeWebView::Reload() {
  journal.emplace_back("reload");
  return S_OK;
}

HRESULT FakeWebView::PostWebMessageAsString(LPCWSTR text) {
  posted.push_back(utf8(text));
  return S_OK;
}

HRESULT FakeWebView::OpenDevToolsWindow() {
  journal.emplace_back("open devtools");
  return S_OK;
}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  parent = parent_window;
  // A failed call reports at once and the handler is not invoked. A failure of completion_result
  // comes later through the handler, with a null controller, and is read when the task runs, so a
  // test can still change it after the call.
  if (FAILED(call_result)) return call_result;
  defer([self = ComRef<FakeEnvironment>(this), done = ComRef(handler)] {
    done->Invoke(self->completion_result,
                 SUCCEEDED(self->completion_result) ? self->controller.get() : nullptr);
  });
  return S_OK;
}

std::function<HRESULT(const wchar_t*, ICoreWebView2EnvironmentOptions*,
                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>
fake_loader(EnvironmentRequest& request, ComRef<FakeEnvironment> environment, HRESULT call_result,
            HRESULT completion_result) {
  // The request is held by reference and must outlive the returned function; the environment is
  // held by a counted one.
  return [&request, environment, call_result, completion_result](
             const wchar_t* folder, ICoreWebView2EnvironmentOptions* options,
             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) -> HRESULT {
    request.made = true;
    if (folder != nullptr) request.user_data_folder = folder;
    // Turns a getter's string into a std::wstring and frees the original. A failed getter and a
    // null string both give an empty text, and CoTaskMemFree accepts null.
    const auto read = [](auto getter) {
      LPWSTR text = nullptr;
      std::wstring out;
      if (SUCCEEDED(getter(&text)) && text != nullptr) out = text;
      CoTaskMemFree(text);
      return out;
    };
    request.browser_arguments =
        read([&](LPWSTR* out) { return options->get_AdditionalBrowserArguments(out); });
    request.language = read([&](LPWSTR* out) { return options->get_Language(out); });
    request.target_version =
        read([&](LPWSTR* out) { return options->get_TargetCompatibleBrowserVersion(out); });
    // Comes after the options are recorded, so a test can check what was asked for even when the
    // call fails.
    if (FAILED(call_result)) return call_result;
    defer([environment, done = ComRef(handler), completion_result] {
      done->Invoke(completion_result, SUCCEEDED(completion_result) ? environment.get() : nullptr);
    });
    return S_OK;
  };
}

}  // namespace kestor::test
