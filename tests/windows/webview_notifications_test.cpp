// SPDX-License-Identifier: MIT
// The page's permission requests, desktop notifications and console in the
// WebView2 glue (shell/win32/webview_notifications.cpp, webview_console.cpp)
// against test doubles of the engine's objects (notification_fakes.hpp).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "notification_fakes.hpp"
#include "shell/win32/webview_console.hpp"
#include "shell/win32/webview_glue.hpp"
#include "shell/win32/webview_notifications.hpp"

namespace kestor::win32 {
namespace {

using test::FakeController;
using test::FakeEnvironment;
using test::FakeFrame;
using test::FakeFrameCreatedArgs;
using test::FakeNotification;
using test::FakeNotificationArgs;
using test::FakeNotifier;
using test::FakePermissionArgs;
using test::FakeProtocolReceiver;
using test::FakeWebView;
using test::NotifierLog;
using End = DesktopNotifier::End;

// An arbitrary non-null value that open() passes on as the parent; the fixture creates no window
// for it.
const HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5150));
constexpr const char* panel_origin = "https://panel.kestor.test";

// One call of on_permission_request, kept so that a test chooses when to answer: at once, twice
// with opposite values, or after the host has closed.
struct Asked {
  std::string origin;
  std::function<void(bool)> answer;
};

// Holds the engine's doubles and records what the glue hands back to the program. A test adjusts
// setup and the webview double first, then calls open(), because the glue reads them while it
// creates the web view. The callbacks given to the host capture this fixture, so a host must not
// outlive it; the tests keep theirs as locals of the test body.
class PageFeatures : public ::testing::Test {
 protected:
  // The label turns up in the expected stderr texts as `main`, so changing it here breaks the
  // flood and cut tests.
  PageFeatures() {
    config.label = "main";
    setup.url = "https://panel.kestor.test/panel";
  }
  // gtest calls this after the test body's locals, the host among them, are destroyed, but while
  // the fixture's members still exist.
  void TearDown() override { test::run_deferred(); }

  // Creates a host over the doubles and returns null when creation fails, so a caller that goes on
  // to dereference the result relies on creation having succeeded.
  std::unique_ptr<WebViewHost> open() {
    WebViewEvents events;
    // Runs the task inline, so whatever the glue posts to the UI thread has taken effect by the
    // time the raising call returns, and the tests can check it without a message loop.
    events.run_on_ui = [](std::function<void()> task) { task(); };
    events.on_permission_request = [this](PagePermission permission, std::string origin,
                                          std::function<void(bool)> answer) {
      EXPECT_EQ(permission, PagePermission::notifications);
      asked.push_back({std::move(origin), std::move(answer)});
    };
    events.on_notification_clicked = [this] { ++clicks; };
    // The delay is ignored and the task only stored. Nothing delayed runs unless the test calls
    // it, which keeps timing out of the results.
    events.run_after = [this](std::chrono::milliseconds, std::function<void()> task) {
      later.push_back(std::move(task));
    };
    auto made =
        create_webview_with(test::fake_loader(request, environment), parent, config, setup,
                            std::move(events), nullptr, std::make_unique<FakeNotifier>(notifier));
    test::run_deferred();
    // EXPECT rather than ASSERT, since gtest's fatal assertions return void and this function
    // returns a pointer.
    EXPECT_TRUE(made) << made.error_text();
    return made ? std::move(*made) : nullptr;
  }

  // Raises the event on the top-level web view and returns the arguments object. The caller keeps
  // it to see the state change later, when a deferred answer arrives.
  ComRef<FakePermissionArgs> request_permission(
      const std::wstring& uri,
      COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) {
    auto args = make_com<FakePermissionArgs>();
    args->uri = uri;
    args->kind = kind;
    webview.raise<ICoreWebView2PermissionRequestedEventHandler>("PermissionRequested", args.get());
    return args;
  }

  // Raises one notification from the page and returns its double, whose reports list what the glue
  // told the page about it. Notifications that reach the desktop get their callback in
  // notifier->ends in the order shown, so the first answers to ends[0].
  ComRef<FakeNotification> notify(const std::wstring& title, const std::wstring& body,
                                  bool* handled = nullptr) {
    auto notification = make_com<FakeNotification>();
    notification->title = title;
    notification->body = body;
    const auto args = make_com<FakeNotificationArgs>(notification);
    webview.raise<ICoreWebView2NotificationReceivedEventHandler>("NotificationReceived",
                                                                 args.get());
    if (handled != nullptr) *handled = args->handled;
    return notification;
  }

  manifest::WindowConfig config;
  WebViewSetup setup;
  // Declaration order matters from here: the controller is built from the web view, the
  // environment from the controller, and the webview reference below binds to the object held
  // here.
  ComRef<FakeWebView> engine_webview = make_com<FakeWebView>();
  ComRef<FakeController> controller = make_com<FakeController>(engine_webview);
  ComRef<FakeEnvironment> environment = make_com<FakeEnvironment>(controller);
  test::EnvironmentRequest request;
  FakeWebView& webview = *engine_webview.get();
  // Shared with the FakeNotifier that the host owns, so the log can still be read after
  // host->close().
  std::shared_ptr<NotifierLog> notifier = std::make_shared<NotifierLog>();
  std::vector<Asked> asked;
  int clicks = 0;
  std::vector<std::function<void()>> later;  // what the glue asked to run after a delay
};

// The default port depends on the scheme: 443 is dropped for https and 80 for http, while http
// with 443 keeps its port. Scheme and host come out in lower case, path and query are cut off, and
// about:blank comes back unchanged.
TEST(PermissionOrigin, IsSchemeHostAndAPortThatIsNotTheDefault) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://panel.kestor.test/", "https://panel.kestor.test"},
      {"https://panel.kestor.test/panel?x=1", "https://panel.kestor.test"},
      {"HTTPS://Panel.Kestor.Test:443/", "https://panel.kestor.test"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"https://panel.kestor.test:8443/", "https://panel.kestor.test:8443"},
      {"http://other.example:443", "http://other.example:443"},
      {"about:blank", "about:blank"},
  };
  for (const auto& [uri, origin] : cases) EXPECT_EQ(origin_of(uri), origin) << uri;
}

TEST_F(PageFeatures, TheProgramAnswersTheTopLevelDocumentsNotificationRequestOnceUnderADeferral) {
  const auto host = open();
  // Both rounds use one host and one origin. The second round must ask again, which shows that the
  // glue itself does not remember an answer given during the session; asked is cleared so that the
  // count is of this round alone.
  for (const bool allowed : {true, false}) {
    asked.clear();
    const auto args = request_permission(L"https://panel.kestor.test:443/panel");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].origin, panel_origin);
    // The engine waits for the user's answer.
    EXPECT_EQ(args->states_set, 0);
    ASSERT_TRUE(args->deferral);
    EXPECT_EQ(args->completed(), 0);
    asked[0].answer(allowed);
    // A second, opposite answer must change nothing: states_set and completed() below both stay at
    // 1. Completing a deferral twice would be an error towards the engine.
    asked[0].answer(!allowed);
    EXPECT_EQ(args->state,
              allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
    EXPECT_EQ(args->states_set, 1);
    EXPECT_EQ(args->completed(), 1);
    // Not saved in the engine's profile, so the engine keeps raising the event and the decision
    // stays with the program.
    EXPECT_EQ(args->saves_in_profile, false);
  }
  // Another origin is the program's to refuse: it is told which.
  asked.clear();
  request_permission(L"https://other.example:8443/page");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].origin, "https://other.example:8443");
  asked[0].answer(false);
}

TEST_F(PageFeatures, RememberedAnswersAreGivenWithoutAsking) {
  setup.notifications_allowed = {panel_origin};
  setup.notifications_denied = {"https://denied.example"};
  const auto host = open();
  const std::pair<const wchar_t*, COREWEBVIEW2_PERMISSION_STATE> cases[] = {
      {L"https://panel.kestor.test/", COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {L"https://denied.example/x", COREWEBVIEW2_PERMISSION_STATE_DENY},
  };
  for (const auto& [uri, state] : cases) {
    const auto args = request_permission(uri);
    EXPECT_EQ(args->state, state) << test::utf8(uri);
    EXPECT_EQ(args->states_set, 1);
    EXPECT_EQ(args->saves_in_profile, false);
  }
  EXPECT_TRUE(asked.empty());
}

TEST_F(PageFeatures, ARequestStillWaitingIsRefusedWhenTheWebViewCloses) {
  const auto host = open();
  const auto args = request_permission(L"https://panel.kestor.test/");
  ASSERT_EQ(asked.size(), 1u);
  // Closing must settle the pending request, since the engine holds it until its deferral
  // completes. The answer function outlives the close in asked, so it has to cope with being
  // called afterwards.
  host->close();
  EXPECT_EQ(args->state, COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(args->completed(), 1);
  // The dialog's answer comes after the window went.
  asked[0].answer(true);
  EXPECT_EQ(args->state, COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(args->completed(), 1);
}

TEST_F(PageFeatures, OtherKindsAndFramesRequestsAreDecidedWithoutAsking) {
  const auto host = open();
  // For the top-level document, autoplay and multiple downloads are allowed and the other kinds
  // listed are refused, all without a call to on_permission_request. The frame part below differs:
  // there even autoplay is refused.
  const std::pair<COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_STATE> kinds[] = {
      {COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
       COREWEBVIEW2_PERMISSION_STATE_ALLOW},
  };
  for (const auto& [kind, state] : kinds) {
    const auto args = request_permission(L"https://panel.kestor.test/", kind);
    EXPECT_EQ(args->state, state) << kind;
    EXPECT_EQ(args->saves_in_profile, false) << kind;
  }

  // A frame's request, of any kind, is refused on the frame and goes no
  // further; the frame's other events stay unsubscribed.
  const auto frame = make_com<FakeFrame>();
  const auto created = make_com<FakeFrameCreatedArgs>(frame);
  // The glue gets hold of a frame through this event, so it must be raised before the frame's
  // permission requests are.
  webview.raise<ICoreWebView2FrameCreatedEventHandler>("FrameCreated", created.get());
  for (const auto kind :
       {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY}) {
    const auto args = make_com<FakePermissionArgs>();
    args->uri = L"https://panel.kestor.test/";
    args->kind = kind;
    frame->permission_requested(args.get());
    EXPECT_EQ(args->state, COREWEBVIEW2_PERMISSION_STATE_DENY) << kind;
    // Marking the arguments handled is what keeps the engine from passing the frame's request on
    // to the web view's own PermissionRequested event.
    EXPECT_TRUE(args->handled);
    EXPECT_EQ(args->saves_in_profile, false);
  }
  // gtest evaluates the streamed part only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(frame->unexpected().empty()) << frame->unexpected().front();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(webview.unexpected().empty()) << webview.unexpected().front();
}

// Sends four notifications in all, fewer than the five that may be shown in a burst, so none is
// dropped here.
TEST_F(PageFeatures, NotificationsGoToTheDesktopAndTheirEndsBackToThePage) {
  const auto host = open();
  bool handled = false;
  const auto clicked = notify(L"Backup done", L"12 files \u2713", &handled);
  EXPECT_TRUE(handled);
  ASSERT_EQ(notifier->shown.size(), 1u);
  EXPECT_EQ(notifier->shown[0].title, "Backup done");
  EXPECT_EQ(notifier->shown[0].body, "12 files \u2713");
  EXPECT_EQ(clicked->reports, std::vector<std::string>{"shown"});
  EXPECT_TRUE(clicked->close_handler);

  // A click brings the window forward and reaches the page's listener.
  notifier->ends[0](End::clicked);
  EXPECT_EQ(clicks, 1);
  // The extra parentheses are needed because the preprocessor would split the macro's argument at
  // the comma inside the braces.
  EXPECT_EQ(clicked->reports, (std::vector<std::string>{"shown", "clicked"}));
  // Once a notification has ended, the glue drops its subscription to the page's close event, so
  // neither side keeps the other alive through it.
  EXPECT_FALSE(clicked->close_handler);
  notifier->ends[0](End::closed);  // an end told twice counts once
  EXPECT_EQ(clicked->reports.size(), 2u);

  // An empty body is still shown. Its closing is reported to the page, but unlike a click it does
  // not raise the window: clicks stays at 1.
  const auto dismissed = notify(L"Disk", L"");
  notifier->ends[1](End::closed);
  EXPECT_EQ(dismissed->reports, (std::vector<std::string>{"shown", "closed"}));
  EXPECT_EQ(clicks, 1);

  // The page closes one itself: it leaves the desktop, and nothing is
  // reported back.
  const auto withdrawn = notify(L"Load", L"high");
  withdrawn->closed_by_page();
  // Ids here start at 1 while ends is indexed from 0, so the third notification has id 3 and
  // callback ends[2].
  EXPECT_EQ(notifier->withdrawn, std::vector<DesktopNotifier::Id>{3});
  // The desktop may still report an end for a notification already withdrawn; the page must not
  // hear of it.
  notifier->ends[2](End::closed);
  EXPECT_EQ(withdrawn->reports, std::vector<std::string>{"shown"});

  // The notification-area icon goes with the web view.
  const auto open_one = notify(L"Still", L"there");
  host->close();
  EXPECT_TRUE(notifier->gone);
  EXPECT_FALSE(open_one->close_handler);
  // A late click after the close must neither raise the window nor reach the page, so both counts
  // stay as they were.
  notifier->ends[3](End::clicked);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(open_one->reports, std::vector<std::string>{"shown"});
}

TEST_F(PageFeatures, AFloodOfNotificationsShowsFiveAndCountsTheRest) {
  auto host = open();
  std::vector<ComRef<FakeNotification>> sent;
  for (int i = 0; i < 10000; ++i)
    sent.push_back(notify(L"Flood " + std::to_wstring(i), L"number " + std::to_wstring(i)));
  ASSERT_EQ(notifier->shown.size(), NotificationLimits::burst);
  // The first five are kept, not the latest: index 4 is the last one shown, and from index 5 on
  // they are dropped.
  EXPECT_EQ(notifier->shown[4].title, "Flood 4");
  // A dropped one is closed for the page, and never shown.
  EXPECT_EQ(sent[5]->reports, std::vector<std::string>{"closed"});
  EXPECT_EQ(sent[9999]->reports, std::vector<std::string>{"closed"});
  EXPECT_FALSE(sent[9999]->close_handler);
  // The count's line waits for the flood to pause; at the latest, it comes as the web view
  // goes.
  EXPECT_EQ(later.size(), 1u);
  // The stored task has not run, so closing has to write the line: 10000 sent less 5 shown gives
  // 9995.
  testing::internal::CaptureStderr();
  host->close();
  host.reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestor: dropped 9995 notifications of window `main`: a page may show 5 in any 10 "
            "seconds\n");
  // The host is already destroyed here, so a task must notice that and not reach into it.
  for (auto& task : later) task();  // nothing more once the web view has gone
}

TEST_F(PageFeatures, ANotificationsTitleAndBodyAreCutToTheirLimits) {
  const auto host = open();
  // 10 MiB each, a character of two UTF-16 units where the title's cut falls.
  std::wstring title(62, L'T');
  // wchar_t has 16 bits on Windows, so this character takes the units at index 62 and 63. A plain
  // cut after 63 units would leave half of a surrogate pair.
  title += L"😀";
  title.resize(10 << 20, L'T');
  const std::wstring body(10 << 20, L'B');
  // Capturing starts before notify() because the message is written while the event is being
  // handled.
  testing::internal::CaptureStderr();
  const auto cut = notify(title, body);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestor: a notification of window `main` was cut to the limits: its title to 63 UTF-16 "
            "code units, its body to 255 UTF-16 code units\n");
  ASSERT_EQ(notifier->shown.size(), 1u);
  // The ellipsis counts towards the limit: 62 letters and one ellipsis make 63 units, and in the
  // body 254 and one make 255.
  EXPECT_EQ(notifier->shown[0].title, std::string(62, 'T') + "\u2026");
  EXPECT_EQ(notifier->shown[0].body, std::string(254, 'B') + "\u2026");
  EXPECT_EQ(cut->reports, std::vector<std::string>{"shown"});
}

TEST(ConsoleLine, IsTheMessagesLevelSourceLineAndFirstArgument) {
  // A fragment of an event, joined after the arguments' trailing comma. The protocol counts lines
  // from zero, so lineNumber 9 is printed as 10.
  const std::string app = R"("stackTrace":{"callFrames":[{"functionName":"f","scriptId":"4",)"
                          R"("url":"https://panel.kestor.test/app.js","lineNumber":9,)"
                          R"("columnNumber":2}]})";
  // Without a stack trace the source is `(page):0`. Assert is printed as error and table as log.
  // Control characters are escaped to keep one message on one line: a newline becomes \n and a tab
  // \x09. Empty arguments still give a line, while endGroup, a missing type or broken JSON gives
  // none. The table case uses the delimiter `json` because `Array(2)"` contains the sequence that
  // would end a plain raw string.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"type":"log","args":[{"type":"string","value":"hello"}],)" + app + "}",
       "kestor: console log https://panel.kestor.test/app.js:10: hello\n"},
      {R"({"type":"error","args":[{"type":"object","subtype":"error","className":"Error",)"
       R"("description":"Error: boom\n    at f"}],)" +
           app + "}",
       "kestor: console error https://panel.kestor.test/app.js:10: Error: boom\\n    at f\n"},
      {R"({"type":"warning","args":[{"type":"number","value":42,"description":"42"},)"
       R"({"type":"string","value":"second"}]})",
       "kestor: console warning (page):0: 42\n"},
      {R"({"type":"info","args":[{"type":"boolean","value":true}]})",
       "kestor: console info (page):0: true\n"},
      {R"({"type":"debug","args":[{"type":"undefined"}]})",
       "kestor: console debug (page):0: undefined\n"},
      {R"({"type":"log","args":[{"type":"object","subtype":"null","value":null}]})",
       "kestor: console log (page):0: null\n"},
      {R"({"type":"log","args":[{"type":"number","unserializableValue":"-Infinity"}]})",
       "kestor: console log (page):0: -Infinity\n"},
      {R"({"type":"assert","args":[{"type":"string","value":"tab\there"}]})",
       "kestor: console error (page):0: tab\\x09here\n"},
      {R"json({"type":"table","args":[{"type":"object","description":"Array(2)"}]})json",
       "kestor: console log (page):0: Array(2)\n"},
      {R"({"type":"log","args":[]})", "kestor: console log (page):0: \n"},
      {R"({"type":"endGroup","args":[]})", std::nullopt},
      {R"({"args":[{"type":"string","value":"no type"}]})", std::nullopt},
      {R"({"type":"log","args":[)", std::nullopt},
  };
  for (const auto& [json, line] : cases) EXPECT_EQ(console_line_of_event(json), line) << json;
}

TEST_F(PageFeatures, DebugBuildsWriteThePagesAndFramesConsoleToStandardError) {
  // This map and calls are declared before host, so they are destroyed after it and the lambdas'
  // references hold for the host's whole life.
  std::map<std::string, ComRef<FakeProtocolReceiver>> receivers;
  std::vector<std::string> calls;
  webview.devtools_receiver = [&](LPCWSTR event,
                                  ICoreWebView2DevToolsProtocolEventReceiver** receiver) {
    // The map keeps one reference for the test to raise events with; detach() below hands a second
    // one to the caller, who must release it, as COM expects of an out parameter.
    auto& made = receivers[test::utf8(event)];
    made = make_com<FakeProtocolReceiver>();
    *receiver = ComRef<ICoreWebView2DevToolsProtocolEventReceiver>(made).detach();
    return S_OK;
  };
  webview.devtools_call = [&](LPCWSTR method, LPCWSTR parameters, LPCWSTR session) {
    // The session is prefixed only when there is one, which tells a call to the main target,
    // `Runtime.enable {}`, from one to a frame's session, `S1 Runtime.enable {}`.
    calls.push_back((session != nullptr ? test::utf8(session) + " " : std::string()) +
                    test::utf8(method) + " " + test::utf8(parameters));
    return S_OK;
  };
  setup.console_to_stderr = true;
  const auto host = open();
  // Fatal on purpose: operator[] further down would insert an empty reference for a missing event,
  // and raise() would then be called through null.
  ASSERT_TRUE(receivers.contains("Runtime.consoleAPICalled"));
  ASSERT_TRUE(receivers.contains("Target.attachedToTarget"));
  // The comparison fixes the order too: attaching to other targets is set up before the console is
  // enabled.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       R"(Target.setAutoAttach {"autoAttach":true,"waitForDebuggerOnStart":false,)"
                       R"("flatten":true})",
                       "Runtime.enable {}"}));

  // A frame in a process of its own reports through its session.
  receivers["Target.attachedToTarget"]->raise(
      &webview, LR"({"sessionId":"S1","targetInfo":{"type":"iframe"},"waitingForDebugger":false})");
  EXPECT_EQ(calls.back(), "S1 Runtime.enable {}");

  testing::internal::CaptureStderr();
  receivers["Runtime.consoleAPICalled"]->raise(
      &webview, LR"({"type":"warning","args":[{"type":"string","value":"disk \u00e9 low"}]})");
  // An endGroup event yields no line, so the captured text must hold the warning alone.
  receivers["Runtime.consoleAPICalled"]->raise(&webview, LR"({"type":"endGroup","args":[]})");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestor: console warning (page):0: disk \xc3\xa9 low\n");

  host->close();
  // After the close no receiver may still hold a handler, or the engine could call into a host
  // that has gone.
  for (const auto& [event, receiver] : receivers) EXPECT_FALSE(receiver->handler) << event;
}

// Leaves setup.console_to_stderr at its default, which must therefore be off. The two hooks are
// set before open() because the console is subscribed to during creation, and either being called
// sets the flag.
TEST_F(PageFeatures, ReleaseBuildsFollowNoConsole) {
  bool touched = false;
  webview.devtools_receiver = [&](LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) {
    touched = true;
    return E_NOTIMPL;
  };
  webview.devtools_call = [&](LPCWSTR, LPCWSTR, LPCWSTR) {
    touched = true;
    return E_NOTIMPL;
  };
  const auto host = open();
  EXPECT_FALSE(touched);
}

}  // namespace
}  // namespace kestor::win32
