// SPDX-License-Identifier: MIT
// The WebView2 glue when the page cannot be fetched or its renderer stops
// answering, against the test doubles (webview2_fakes.hpp,
// recovery_fakes.hpp), under wine: what the window is told, what is hidden
// and which process is ended.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recovery_fakes.hpp"
#include "shell/win32/web_error_status.hpp"
#include "shell/win32/webview_glue.hpp"
#include "webview2_fakes.hpp"

namespace kestor::win32 {
namespace {

using test::FakeNavigationArgs;
using test::FakeNavigationCompletedArgs;
using test::FakeProcessFailedArgs;
using test::ProcessEntry;

// An arbitrary value and not a real window. No window is created here, so a call that needs a live
// handle would have nothing to work on.
const HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5151));
constexpr const char* panel = "https://panel.kestor.test/panel";
constexpr const wchar_t* panel_w = L"https://panel.kestor.test/panel";

// Two results look alike but mean different things: other is a failure the window is told about
// without a precise cause, while an empty optional means the failure is not reported as a load
// failure at all. A new status has to be put on one side or the other.
TEST(WebErrorStatus, SortsTheEnginesStatusesIntoCausesOrLeavesThemToOthers) {
  using Cause = std::optional<LoadFailureCause>;
  // Several statuses may share a cause: reset and aborted both become reset, and unreachable and
  // disconnected both become unreachable. The cast 99 stands for a value the mapping has no name
  // for, and it must end as other and not as an empty optional.
  const std::pair<COREWEBVIEW2_WEB_ERROR_STATUS, Cause> cases[] = {
      {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadFailureCause::name_not_found},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadFailureCause::refused},
      {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadFailureCause::timed_out},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadFailureCause::reset},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, LoadFailureCause::reset},
      {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadFailureCause::unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadFailureCause::unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, LoadFailureCause::other},
      {COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, LoadFailureCause::other},
      {COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, LoadFailureCause::other},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, LoadFailureCause::other},
      {static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(99), LoadFailureCause::other},
      // Certificates are the trust question's; a cancelled load is no
      // failure; a server asking for credentials answered.
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, std::nullopt},
  };
  for (const auto& [status, cause] : cases) EXPECT_EQ(load_failure_cause(status), cause) << status;
  // The text carries both the enumerator's name and its number. The exact wording is checked only
  // here; the load test below compares against the function's own result, so it would follow a
  // change of wording without failing.
  EXPECT_EQ(describe_web_error(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT),
            "WebView2 web error status CANNOT_CONNECT (12)");
}

// What the web view told its window.
struct Told {
  std::vector<LoadFailure> failures;
  // The window's answer to on_load_failed. True means it deals with the failure itself and the
  // engine's page stays hidden; false lets that page be shown.
  bool take_failures = true;
  std::vector<std::string> commits;
  std::vector<std::pair<WebProcessState, std::string>> states;

  // The callbacks capture this, so the object has to stay in place for as long as a web view can
  // still call them. The fixture holds it as a member, while each host is a local of the test body
  // and goes first.
  WebViewEvents events() {
    WebViewEvents events;
    // Runs the task inside the call that posts it, so results can be checked right after the
    // triggering event without a message loop.
    events.run_on_ui = [](std::function<void()> task) { task(); };
    events.on_navigation = [](const Navigation&) { return true; };
    events.on_page_committed = [this](const std::string& url) { commits.push_back(url); };
    // Keeps the state and its explanation, and drops the third argument, so these tests say
    // nothing about how a process end was classified.
    events.on_process_state = [this](WebProcessState state, const std::string& what,
                                     WebProcessEnd) { states.emplace_back(state, what); };
    events.on_load_failed = [this](const LoadFailure& failure) {
      failures.push_back(failure);
      return take_failures;
    };
    return events;
  }
};

// Each test gets its own fakes and records. The tests drive the glue by firing engine events on
// the fake web view, then read back what reached Told, the fake controller and the web view's
// journal.
class WebViewRecovery : public ::testing::Test {
 protected:
  WebViewRecovery() {
    config.label = "main";
    setup.url = panel;
  }
  // Runs work that is still queued while the fixture's members exist; googletest calls TearDown
  // before it destroys them.
  void TearDown() override { test::run_deferred(); }

  // Creates the host through the fake loader and drains deferred work before handing it over. It
  // uses EXPECT and not ASSERT because googletest's fatal assertions need a function that returns
  // void; a failed creation is therefore recorded and gives a null pointer.
  std::unique_ptr<WebViewHost> open() {
    test::EnvironmentRequest request;
    auto made = create_webview_with(test::fake_loader(request, environment), parent, config, setup,
                                    told.events());
    test::run_deferred();
    EXPECT_TRUE(made) << made.error_text();
    return made ? std::move(*made) : nullptr;
  }

  // Announces a top-level load without committing a document. A test adds new_document() for the
  // commit and navigation_completed() for the end, so it can check the glue between those steps.
  void start(const std::wstring& url) {
    const auto args = make_com<FakeNavigationArgs>();
    args->uri = url;
    webview.navigation_starting(args.get());
  }

  manifest::WindowConfig config;
  WebViewSetup setup;
  Told told;
  // Members are initialised in the order they are declared: the controller needs the web view and
  // the environment needs the controller. The plain reference below is a shorthand and stays valid
  // because webview_ref keeps the object alive.
  ComRef<test::FakeWebView> webview_ref = make_com<test::FakeWebView>();
  ComRef<test::FakeController> controller = make_com<test::FakeController>(webview_ref);
  ComRef<test::FakeEnvironment> environment = make_com<test::FakeEnvironment>(controller);
  test::FakeWebView& webview = *webview_ref.get();
};

// Each row plays one load in the engine's order: start, an unrelated frame's start, perhaps the
// commit of the engine's own page, then completion. What the window answers at completion decides
// whether that page is revealed or stays hidden.
TEST_F(WebViewRecovery, AFailedTopLevelLoadReachesTheWindowAndTheEnginesPageStaysHiddenIfTaken) {
  struct Case {
    const char* name;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    int http_status;
    bool engine_page;  // the engine commits its own page about the failure
    bool taken;        // the window sees to the failure
    // Empty when the window must not be told, even in rows where it would have taken the failure.
    std::optional<LoadFailureCause> told;
    bool hidden;  // the web view afterwards
  };
  // In the first row CANNOT_CONNECT is reported as refused, the window takes it, and the web view
  // stays hidden. In the second the window declines, so the engine's page appears. The certificate
  // row also commits an engine page, but with no report to take it is shown. The 503 row has
  // status UNKNOWN, which alone would map to other; the HTTP status shows that a server answered,
  // so nothing is reported.
  const Case cases[] = {
      {"refused, taken", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0, true, true,
       LoadFailureCause::refused, true},
      {"not resolved, left to the engine", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, 0,
       true, false, LoadFailureCause::name_not_found, false},
      {"certificate", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, 0, true, true,
       std::nullopt, false},
      {"HTTP error page", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 503, false, true, std::nullopt,
       false},
      {"cancelled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, false, true, std::nullopt,
       false},
  };
  // One host serves all rows, so each row has to end with the panel loaded and visible; the commit
  // at the bottom of the loop restores that.
  const auto host = open();
  webview.new_document(panel_w);
  for (const auto& c : cases) {
    told.take_failures = c.taken;
    told.failures.clear();
    told.commits.clear();
    start(L"https://panel.kestor.test/panel/settings");
    // A frame's load is not the page's.
    const auto frame = make_com<FakeNavigationArgs>();
    frame->uri = L"https://elsewhere.example/frame";
    // Fired after the page's own start on purpose. If the glue took the latest start of any kind
    // as the page's address, the failure would name elsewhere.example and the URL check below
    // would fail.
    webview.frame_navigation_starting(frame.get());
    if (c.engine_page) {
      webview.new_document(L"https://panel.kestor.test/panel/settings", true);
      // Out of sight from its commit: the window has not been asked yet.
      EXPECT_EQ(controller->visible, false) << c.name;
    }
    const auto completed = make_com<FakeNavigationCompletedArgs>();
    completed->status = c.status;
    completed->http_status = c.http_status;
    webview.navigation_completed(completed.get());

    if (c.told) {
      // Fatal, because the lines below index the first entry.
      ASSERT_EQ(told.failures.size(), 1u) << c.name;
      EXPECT_EQ(told.failures[0].url, "https://panel.kestor.test/panel/settings") << c.name;
      EXPECT_EQ(told.failures[0].cause, *c.told) << c.name;
      EXPECT_EQ(told.failures[0].detail, describe_web_error(c.status)) << c.name;
    } else {
      EXPECT_TRUE(told.failures.empty()) << c.name;
    }
    EXPECT_EQ(controller->visible, !c.hidden) << c.name;
    // The engine's page, when it stands, is a page like any other.
    const bool engine_page_shown = c.engine_page && !c.hidden;
    // The commit of an engine page is announced only once it is known to stay. In the row left to
    // the engine the list holds the settings address and url() follows it; in the hidden row the
    // list is empty and url() still names the panel.
    EXPECT_EQ(told.commits,
              engine_page_shown
                  ? std::vector<std::string>{"https://panel.kestor.test/panel/settings"}
                  : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(host->url(), engine_page_shown ? "https://panel.kestor.test/panel/settings" : panel)
        << c.name;

    if (c.hidden) {
      // Minimised and restored meanwhile: still hidden.
      host->set_visible(false);
      // Showing the window again must not bring back a page that was hidden for a failure, so the
      // window's wish and the glue's own hiding have to be tracked apart.
      host->set_visible(true);
      EXPECT_EQ(controller->visible, false) << c.name;
    }
    // The next page is shown, wherever the window is.
    webview.new_document(panel_w);
    EXPECT_EQ(controller->visible, true) << c.name;
    EXPECT_EQ(host->url(), panel) << c.name;
  }
  // Frames' loads are never followed to their end.
  EXPECT_FALSE(webview.subscribed().contains("FrameNavigationCompleted"));
}

// The glue finds out whether a hung page has recovered by running a script in it: the answer can
// only come once the renderer works again.
TEST_F(WebViewRecovery, AnUnresponsivePageIsToldAnsweringAgainWhenAScriptRunsInIt) {
  const auto host = open();
  webview.new_document(panel_w);
  // While this is set, scripts stay unanswered until the test calls answer_scripts().
  webview.hung = true;
  const auto hang = make_com<FakeProcessFailedArgs>();
  hang->kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  hang->reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE;
  webview.process_failed(hang.get());
  // The repeated report must add neither a second script nor a second state; the script count and
  // the exact list of states below check both.
  webview.process_failed(hang.get());
  test::run_deferred();
  EXPECT_EQ(host->process_state(), WebProcessState::unresponsive);
  // One question at a time, whatever the engine repeats.
  EXPECT_EQ(std::count(webview.journal.begin(), webview.journal.end(), "execute 0"), 1);

  webview.answer_scripts();
  EXPECT_EQ(host->process_state(), WebProcessState::responsive);
  EXPECT_EQ(told.states,
            (std::vector<std::pair<WebProcessState, std::string>>{
                {WebProcessState::unresponsive, "the page's render process stopped responding"},
                {WebProcessState::responsive, "the page's render process answers again"}}));

  // An answer that comes after the page was replaced says nothing more.
  told.states.clear();
  // Hangs again, which gives the first state, and then commits a new document, which gives the
  // second. The answer to the old script arrives last and must not add a third.
  webview.process_failed(hang.get());
  webview.new_document(panel_w);
  webview.answer_scripts();
  ASSERT_EQ(told.states.size(), 2u);
  EXPECT_EQ(told.states[1].second, "a new page is loading");
}

// A process that does nothing until it is ended, standing in for a renderer.
class IdleProcess {
 public:
  // Starts this same executable suspended, so its main thread never runs. The argument is a second
  // guard: if it did run, it would list the tests and not run them. When creation fails the id
  // stays 0, which the restart test checks for.
  IdleProcess() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The quotes keep a path with spaces together as one argument. The string is not const because
    // CreateProcessW may write to the command line buffer.
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &info))
      return;
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_id = info.dwProcessId;
  }
  // A suspended process does not exit by itself, so it is ended here. If the test has already
  // ended it, the call just fails and the handle is still closed.
  ~IdleProcess() {
    if (m_process == nullptr) return;
    TerminateProcess(m_process, 0);
    CloseHandle(m_process);
  }
  DWORD id() const { return m_id; }
  // Termination is asynchronous, so this waits up to five seconds for it. running() below does not
  // wait and reports the state at that moment.
  bool ended() const { return WaitForSingleObject(m_process, 5000) == WAIT_OBJECT_0; }
  bool running() const { return WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

 private:
  HANDLE m_process = nullptr;
  DWORD m_id = 0;
};

// A restart has two stages: end the renderer that holds the page, then navigate when the engine
// reports the exit. The second half covers a repeated request while that report is still
// outstanding.
TEST_F(WebViewRecovery, ARestartEndsThePagesRendererAndLoadsOnceTheEngineSaysItEnded) {
  const auto host = open();
  webview.new_document(panel_w);
  IdleProcess page, other_page;
  ASSERT_NE(page.id(), 0u);
  // The page's renderer can be told only by its frame id: it is neither the first renderer nor one
  // with a single frame. The browser entry carries this test's own process id, so ending the wrong
  // kind of process would take the test run down.
  environment->process_infos = test::list_processes({
      {GetCurrentProcessId(), COREWEBVIEW2_PROCESS_KIND_BROWSER, {}},
      {other_page.id(), COREWEBVIEW2_PROCESS_KIND_RENDERER, {9}},
      {page.id(), COREWEBVIEW2_PROCESS_KIND_RENDERER, {11, webview.frame_id}},
  });
  webview.hung = true;
  const auto hang = make_com<FakeProcessFailedArgs>();
  hang->kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  webview.process_failed(hang.get());
  told.states.clear();
  // Drops the hang's state and its script, so that what is recorded from here on belongs to the
  // restart.
  webview.journal.clear();

  // The fragment makes this address differ from the page's, so the journal shows that the address
  // passed in is the one loaded.
  host->restart_process("https://panel.kestor.test/panel#again");
  test::run_deferred();
  EXPECT_TRUE(page.ended());
  EXPECT_TRUE(other_page.running());
  // Not before the engine knows the renderer is gone.
  EXPECT_TRUE(webview.journal.empty());

  // The fake does not notice that the real process has ended; the test sends the engine's report
  // itself and so controls when it arrives.
  const auto ended = make_com<FakeProcessFailedArgs>();
  ended->kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  ended->reason = COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED;
  webview.process_failed(ended.get());
  EXPECT_EQ(webview.journal,
            std::vector<std::string>{"navigate https://panel.kestor.test/panel#again"});
  // Ended by the shell: no crash to recover from.
  EXPECT_TRUE(told.states.empty());
  webview.new_document(panel_w);
  EXPECT_EQ(host->process_state(), WebProcessState::responsive);

  // Asked again before the engine reports the ended renderer: the load
  // goes ahead rather than wait for a report that may not come.
  IdleProcess next;
  environment->process_infos =
      test::list_processes({{next.id(), COREWEBVIEW2_PROCESS_KIND_RENDERER, {webview.frame_id}}});
  webview.journal.clear();
  host->restart_process(panel);
  test::run_deferred();
  EXPECT_TRUE(next.ended());
  // The first call has ended the renderer but is still waiting for the report; this one navigates.
  // One journal entry for two calls shows that the first load was replaced and not queued beside
  // it.
  host->restart_process(panel);
  EXPECT_EQ(webview.journal, std::vector<std::string>{std::string("navigate ") + panel});
  // The late report finds no restart waiting for it, so it must not navigate again and counts as a
  // lost process.
  webview.process_failed(ended.get());
  EXPECT_EQ(webview.journal.size(), 1u);
  // That end is an ordinary one now.
  ASSERT_FALSE(told.states.empty());
  EXPECT_EQ(told.states.back().first, WebProcessState::gone);
}

// With no renderer to end, no exit report will come, so waiting for one would leave the page
// unloaded.
TEST_F(WebViewRecovery, ARestartWithoutARendererToEndLoadsAtOnce) {
  struct Case {
    const char* name;
    bool listed;  // the runtime lists its processes
  };
  for (const auto& c : {Case{"no renderer has the page", true}, Case{"no list", false}}) {
    const auto host = open();
    // The listed renderer holds a different frame and has this test's own process id, so ending it
    // by mistake would stop the whole run.
    if (c.listed)
      environment->process_infos =
          test::list_processes({{GetCurrentProcessId(), COREWEBVIEW2_PROCESS_KIND_RENDERER, {9}}});
    webview.journal.clear();
    host->restart_process(panel);
    test::run_deferred();
    EXPECT_EQ(webview.journal, std::vector<std::string>{std::string("navigate ") + panel})
        << c.name;
    // Takes the list away again, so the second row runs against an environment that has none.
    environment->process_infos = nullptr;
  }
}

}  // namespace
}  // namespace kestor::win32
