// SPDX-License-Identifier: MIT
// The WebView2 glue (shell/win32/webview_glue.cpp) against test doubles of
// the engine's objects (webview2_fakes.hpp), under wine, without a runtime:
// what it asks of the engine and what it tells its window.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/webview_glue.hpp"
#include "webview2_fakes.hpp"

namespace kestor::win32 {
namespace {

using test::FakeController;
using test::FakeEnvironment;
using test::FakeKeyArgs;
using test::FakeNavigationArgs;
using test::FakeNewWindowArgs;
using test::FakeProcessFailedArgs;
using test::FakeWebView;
using test::OlderNavigationArgs;

// No window is made for this handle; it is only a value to recognise again, as the parent the
// environment is given and as the hwnd of the key messages.
const HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5150));
// One address in two widths: UTF-8 for the setup and what the host tells, wide for what the
// engine's doubles say. The two must stay equal, since a page committed with the wide one is
// compared with the narrow one.
constexpr const char* panel = "https://panel.kestor.test/panel";
constexpr const wchar_t* panel_w = L"https://panel.kestor.test/panel";

// What the web view told its window.
struct Told {
  // Each message and its responder are pushed together, so index i here and in `responders` belong
  // to the same call.
  std::vector<InboundMessage> messages;
  std::vector<Responder> responders;
  std::vector<Navigation> navigations;
  // The answer to each navigation asked about, true to let it go on. It is looked up at the time
  // of the question, so a test may replace it after the web view is open.
  std::function<bool(const Navigation&)> decide = [](const Navigation&) { return true; };
  std::vector<std::string> commits;
  std::vector<std::pair<WebProcessState, std::string>> states;
  std::vector<WebProcessEnd> ends;  // of each state told gone
  std::vector<MSG> keys;
  // The window's shortcuts: the keys it takes for itself.
  std::set<WPARAM> shortcuts;
  // Guards `ui_tasks` alone, because `run_on_ui` may be called from any thread. The other records
  // are written without a lock, so their callbacks have to come on the test's own thread.
  std::mutex mutex;
  std::vector<std::function<void()>> ui_tasks;

  // The callbacks hold `this`, so the Told must outlive the host that keeps them. The fixture sees
  // to it: hosts are locals of a test, and its engine is declared after its Told and so destroyed
  // before it.
  WebViewEvents events() {
    WebViewEvents events;
    // Tasks are only queued here. A test can therefore look at the state before the UI thread's
    // turn, then call `run_ui_tasks` and look again.
    events.run_on_ui = [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      ui_tasks.push_back(std::move(task));
    };
    events.on_message = [this](InboundMessage message, Responder respond) {
      messages.push_back(std::move(message));
      responders.push_back(std::move(respond));
    };
    events.on_navigation = [this](const Navigation& navigation) {
      navigations.push_back(navigation);
      return decide(navigation);
    };
    events.on_page_committed = [this](const std::string& url) { commits.push_back(url); };
    events.on_process_state = [this](WebProcessState state, const std::string& what,
                                     WebProcessEnd end) {
      states.emplace_back(state, what);
      // Only a state of gone adds an end, so `ends` can be shorter than `states` and its indexes
      // do not match theirs.
      if (state == WebProcessState::gone) ends.push_back(end);
    };
    // The key is recorded whether or not it is used; the returned value is what decides if the
    // page still gets it.
    events.on_accelerator_key = [this](MSG& message) {
      keys.push_back(message);
      return shortcuts.contains(message.wParam);
    };
    return events;
  }

  // The UI thread's turn: what other threads handed it.
  void run_ui_tasks() {
    // The queue is swapped out under the lock and run without it. A task that hands over another
    // would otherwise lock the same mutex twice and grow the vector being walked; this way the new
    // task waits for the next call.
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(ui_tasks);
    }
    for (auto& task : tasks) task();
  }
};

// A web view's engine side: the environment, its controller and web view.
struct Engine {
  // Each double is built from the one above it, and members are initialised in the order they are
  // declared, so these three lines must keep their order.
  ComRef<FakeWebView> webview = make_com<FakeWebView>();
  ComRef<FakeController> controller = make_com<FakeController>(webview);
  ComRef<FakeEnvironment> environment = make_com<FakeEnvironment>(controller);
  test::EnvironmentRequest request;

  // The two results make the loader fail at either of its steps: `loader_call` is what the call
  // itself returns, `loader_completion` what is reported once the environment should be there.
  // Both succeed by default.
  Result<std::unique_ptr<WebViewHost>> create(const manifest::WindowConfig& config,
                                              const WebViewSetup& setup, WebViewEvents events,
                                              HRESULT loader_call = S_OK,
                                              HRESULT loader_completion = S_OK) {
    auto made =
        create_webview_with(test::fake_loader(request, environment, loader_call, loader_completion),
                            parent, config, setup, std::move(events));
    // The result is already in hand at this point; this runs the work the doubles still have
    // deferred, so that a test's checks come after it.
    test::run_deferred();
    return made;
  }
};

// Writes a result as error texts show it, with eight uppercase digits: E_FAIL gives 0x80004005.
// The cast is there because HRESULT is signed and %X takes an unsigned value. Ten characters and
// the ending null fit in the 16.
std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Tests change `config` and `setup` first and then call `open`, since both are handed over at
// creation. What the glue tells is read from `told`, what it asks of the engine from `engine` or
// `webview`.
class WebViewGlue : public ::testing::Test {
 protected:
  WebViewGlue() {
    config.label = "main";
    setup.url = panel;
  }
  // The deferred queue is shared by all tests of the program. It is emptied while the fixture's
  // members are still alive, so no task of this test runs in a later one.
  void TearDown() override { test::run_deferred(); }

  // Gives null when creation fails. The check is an EXPECT because gtest's ASSERT macros return
  // without a value and do not compile in a function that returns one.
  std::unique_ptr<WebViewHost> open() {
    auto made = engine.create(config, setup, told.events());
    EXPECT_TRUE(made) << made.error_text();
    return made ? std::move(*made) : nullptr;
  }

  manifest::WindowConfig config;
  WebViewSetup setup;
  Told told;
  Engine engine;
  // A shorthand into `engine`, which must be declared before it for the reference to have
  // something to bind to.
  FakeWebView& webview = *engine.webview.get();
};

// The table shows which setting wins. The record's own arguments replace the defaults and the
// proxy together, as the ignored.example row shows. Of several languages the first is taken: de-CH
// out of de-CH and en-US.
TEST_F(WebViewGlue, MakesTheEnvironmentWithTheRecordsArgumentsTheLanguageAndTheProfile) {
  // Compared as a whole string, so order and single spaces count. The proxy row expects this text
  // with one more argument after a space. A change to the default arguments has to be made here
  // too.
  const std::wstring defaults =
      L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      L"--autoplay-policy=no-user-gesture-required";
  struct Case {
    const char* what;
    std::optional<std::string> own_arguments;
    std::optional<std::string> proxy;
    std::vector<std::string> languages;
    std::optional<std::filesystem::path> profile;
    std::wstring arguments;
    std::wstring language;
  };
  const Case cases[] = {
      {"the main window",
       {},
       {},
       {"de-CH", "en-US"},
       std::filesystem::path(L"C:\\Users\\ada\\AppData\\Local\\com.kestor.webapp"),
       defaults,
       L"de-CH"},
      {"a proxy, no language, no profile",
       {},
       "http://proxy.example:3128/",
       {},
       {},
       defaults + L" --proxy-server=http://proxy.example:3128/",
       L""},
      {"the record's own arguments",
       "--disable-gpu --lang=fr",
       "http://ignored.example/",
       {"fr-FR"},
       {},
       L"--disable-gpu --lang=fr",
       L"fr-FR"},
  };
  for (const auto& c : cases) {
    // Hides the fixture's engine on purpose: the doubles keep what they were asked, so each row
    // needs new ones.
    Engine engine;
    config.additional_browser_args = c.own_arguments;
    // `config` belongs to the fixture and carries over between rows; without the reset a row with
    // no proxy would use that of the row before.
    config.proxy_url.reset();
    if (c.proxy) config.proxy_url = boost::urls::url(*c.proxy);
    setup.languages = c.languages;
    setup.profile_dir = c.profile;
    auto made = engine.create(config, setup, told.events());
    ASSERT_TRUE(made) << c.what << ": " << made.error_text();
    EXPECT_TRUE(engine.request.made) << c.what;
    EXPECT_EQ(engine.request.browser_arguments, c.arguments) << c.what;
    EXPECT_EQ(engine.request.language, c.language) << c.what;
    // A window with no profile must leave the folder unset, which is not the same as passing an
    // empty path.
    EXPECT_EQ(engine.request.user_data_folder,
              c.profile ? std::optional(c.profile->wstring()) : std::nullopt)
        << c.what;
    // The loader refuses a runtime older than this; it must name a version.
    EXPECT_FALSE(engine.request.target_version.empty()) << c.what;
    EXPECT_EQ(engine.environment->parent, parent) << c.what;
  }
}

// The second row turns each switch of the first, so a setting that is ignored or wired to the
// wrong switch fails in at least one of them. The settings that do not depend on the record are
// expected alike in both.
TEST_F(WebViewGlue, AppliesTheRecordsSettings) {
  struct Case {
    bool devtools;
    bool javascript_disabled;
    bool zoom_hotkeys;
    std::optional<std::string> user_agent;
  };
  const Case cases[] = {
      {false, false, false, {}},
      {true, true, true, "Kestor/1.0 (test)"},
  };
  for (const auto& c : cases) {
    Engine engine;
    setup.devtools = c.devtools;
    config.javascript_disabled = c.javascript_disabled;
    config.zoom_hotkeys_enabled = c.zoom_hotkeys;
    config.user_agent = c.user_agent;
    auto made = engine.create(config, setup, told.events());
    ASSERT_TRUE(made) << made.error_text();
    const auto& settings = *engine.webview->settings.get();
    EXPECT_EQ(settings.devtools, c.devtools);
    // The record says disabled and the engine's setting says enabled, so the value is inverted.
    EXPECT_EQ(settings.scripts, !c.javascript_disabled);
    // Zoom is always on: the page's own zoom keys win, and the level is kept.
    EXPECT_EQ(settings.zoom, true);
    // With no user agent in the record the setter must not be called at all, so the double's value
    // stays empty and the engine's own agent is kept.
    EXPECT_EQ(settings.user_agent, c.user_agent);
    // Always: the bridge's channel on, host objects and the status bar off.
    EXPECT_EQ(settings.web_messages, true);
    EXPECT_EQ(settings.host_objects, false);
    EXPECT_EQ(settings.status_bar, false);
    // gtest evaluates the streamed part only when the check fails, so `front()` is not reached on
    // an empty list. The same pattern is used in the tests below.
    EXPECT_TRUE(settings.unexpected().empty()) << settings.unexpected().front();
  }
}

// The engine runs an added script only in documents created afterwards. The first load must
// therefore wait until the last script is reported added, and waiting for each one keeps them in
// the order of the setup.
TEST_F(WebViewGlue, AddsEachScriptGuardedAndInPlaceBeforeTheNextAndBeforeTheFirstLoad) {
  setup.scripts = {"window.first = 1;", "window.second = 2; // ends in a comment"};
  const auto host = open();
  // The whole journal is compared: a second script added before the first is done, or a navigation
  // that comes too early, changes the order and fails.
  EXPECT_EQ(webview.journal,
            (std::vector<std::string>{"add script 1", "script 1 added", "add script 2",
                                      "script 2 added", std::string("navigate ") + panel}));
  ASSERT_EQ(webview.scripts.size(), 2u);
  // The engine runs added scripts in frames as well; the test for the top window keeps them out of
  // there.
  EXPECT_EQ(webview.scripts[0], L"if (window.top === window) {\nwindow.first = 1;\n}\n");
  // The line break before the closing brace matters: on the same line, a script that ends in a //
  // comment would swallow the brace and the whole script would not parse.
  EXPECT_EQ(webview.scripts[1],
            L"if (window.top === window) {\nwindow.second = 2; // ends in a comment\n}\n");
}

// Each row breaks one stage of creation and lets the stages before it succeed. The message must
// begin with the text of that stage and hold the cause as a hexadecimal code somewhere after it.
TEST_F(WebViewGlue, CreationFailuresAreErrorsThatNameTheCause) {
  const auto denied = E_ACCESSDENIED;
  const auto missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  struct Case {
    const char* what;
    // For the loader and the controller alike, `_call` is what the asynchronous call returns at
    // once and `_completion` what its handler is given later. The glue has to deal with both.
    HRESULT loader_call, loader_completion, controller_call, controller_completion;
    // The number of the script that fails, counted from 1 as in the error text, and the result it
    // fails with.
    std::optional<std::pair<std::size_t, HRESULT>> script;
    std::string text;
    HRESULT cause;
  };
  const Case cases[] = {
      {"the loader refuses",
       denied,
       S_OK,
       S_OK,
       S_OK,
       {},
       "the WebView2 environment could not be created: ",
       denied},
      {"the environment fails",
       S_OK,
       missing,
       S_OK,
       S_OK,
       {},
       "the WebView2 environment could not be created: ",
       missing},
      {"the controller is refused",
       S_OK,
       S_OK,
       E_INVALIDARG,
       S_OK,
       {},
       "the WebView2 web view could not be created: ",
       E_INVALIDARG},
      {"the controller fails",
       S_OK,
       S_OK,
       S_OK,
       E_FAIL,
       {},
       "the WebView2 web view could not be created: ",
       E_FAIL},
      {"a script is not added", S_OK, S_OK, S_OK, S_OK, std::pair{std::size_t{2}, E_OUTOFMEMORY},
       "page script 2 could not be added to the web view: ", E_OUTOFMEMORY},
  };
  // Three scripts, so that one is left after the second fails and it shows that the glue stops
  // there.
  setup.scripts = {"one();", "two();", "three();"};
  for (const auto& c : cases) {
    Engine engine;
    engine.environment->call_result = c.controller_call;
    engine.environment->completion_result = c.controller_completion;
    if (c.script) engine.webview->script_results[c.script->first] = c.script->second;
    auto made = engine.create(config, setup, told.events(), c.loader_call, c.loader_completion);
    ASSERT_FALSE(made) << c.what;
    // `rfind` from position 0 can match only at the start, so this asks whether the text begins
    // with the expected words.
    EXPECT_EQ(made.error_text().rfind(c.text, 0), 0u) << c.what << ": " << made.error_text();
    EXPECT_NE(made.error_text().find(hex(c.cause)), std::string::npos)
        << c.what << ": " << made.error_text();
    // Nothing is loaded, no event stays subscribed, a made web view is closed.
    for (const auto& step : engine.webview->journal)
      EXPECT_EQ(step.rfind("navigate", 0), std::string::npos) << c.what;
    // Each script tried leaves two entries, the call and its completion, also when it fails. With
    // script 2 failing that makes 2 * 2 = 4, and nothing of script 3. In the other rows no script
    // is reached.
    EXPECT_EQ(engine.webview->journal.size(), c.script ? 2 * c.script->first : 0u) << c.what;
    EXPECT_TRUE(engine.webview->subscribed().empty()) << c.what;
    // Only the row with the failing script gets as far as having a controller, so it is the only
    // one with something to close.
    EXPECT_EQ(engine.controller->closed, c.script.has_value()) << c.what;
  }
}

TEST_F(WebViewGlue, ACallOfTheTopLevelDocumentReachesTheBridgeWithTheEnginesAddress) {
  const auto host = open();
  webview.new_document(panel_w);
  // The address is the one the engine gives with the message, not one
  // kept from before.
  const wchar_t* sender = L"https://panel.kestor.test/panel?tab=2";
  // The engine hands a message over as JSON, so a string posted by the page arrives in quotes and
  // escaped. The window must get the string itself: \" becomes a quote and \n a real line break
  // between the two parts of the call.
  webview.message(
      sender, LR"("{\"k\":\"key\",\"s\":1,\"e\":2,\"c\":\"greet\",\"h\":{}}\n{\"name\":\"Ada\"}")");
  ASSERT_EQ(told.messages.size(), 1u);
  const auto& message = told.messages[0];
  EXPECT_EQ(message.text,
            "{\"k\":\"key\",\"s\":1,\"e\":2,\"c\":\"greet\",\"h\":{}}\n{\"name\":\"Ada\"}");
  // The page was committed without the query, so ?tab=2 can only come from the message's own
  // sender.
  EXPECT_EQ(message.page_url, "https://panel.kestor.test/panel?tab=2");
  // The record has a single label, which serves as the name of both the window and the web view.
  EXPECT_EQ(message.window_label, "main");
  EXPECT_EQ(message.webview_label, "main");
  EXPECT_FALSE(message.read_whole);

  // What a page posts that is not a string is no call.
  webview.message(sender, L"{\"k\":\"key\"}");
  // An object in JSON has no quotes around it; the count stays at 1.
  EXPECT_EQ(told.messages.size(), 1u);
}

// Five calls are made from two documents, and `told.responders` holds their replies by index.
// Calls 1 to 3 belong to the first document, 4 and 5 to the second. The number of posted messages
// shows which replies got through.
TEST_F(WebViewGlue, AReplyGoesToTheDocumentThatMadeTheCallAndNoOther) {
  const auto host = open();
  webview.new_document(panel_w);
  for (const auto* call : {L"\"call 1\"", L"\"call 2\"", L"\"call 3\""})
    webview.message(panel_w, call);
  ASSERT_EQ(told.responders.size(), 3u);

  // On the UI thread, at once, in the format the page's adapter reads.
  told.responders[0]("1234 \"Hello, Ada!\"");
  EXPECT_EQ(webview.posted, (std::vector<std::string>{"1234 \"Hello, Ada!\""}));

  // From another thread, on the UI thread's turn.
  std::thread([&] { told.responders[1]("5678 [\"\\u00e9\",\"\xc3\xa9\"]"); }).join();
  // The thread has ended, yet nothing more is posted: the reply waits in `ui_tasks`, because the
  // engine's objects may be used on the UI thread only.
  EXPECT_EQ(webview.posted.size(), 1u);
  told.run_ui_tasks();
  ASSERT_EQ(webview.posted.size(), 2u);
  // The reply passes unchanged: the escaped form of the letter stays six characters, and the raw
  // one stays the same two bytes of UTF-8.
  EXPECT_EQ(webview.posted[1], "5678 [\"\\u00e9\",\"\xc3\xa9\"]");

  // Once another document is shown, a reply to the one before is dropped.
  webview.new_document(L"https://panel.kestor.test/settings");
  // The web view is still open and this is the UI thread, so the only reason to drop the reply is
  // that its document has been replaced.
  told.responders[2]("9 \"late\"");
  EXPECT_EQ(webview.posted.size(), 2u);
  webview.message(L"https://panel.kestor.test/settings", L"\"call 4\"");
  told.responders[3]("10 \"new\"");
  EXPECT_EQ(webview.posted.back(), "10 \"new\"");

  // After the web view is closed, no reply goes anywhere.
  webview.message(L"https://panel.kestor.test/settings", L"\"call 5\"");
  host->close();
  told.responders[4]("11 \"closed\"");
  // Also from another thread, where the reply may be queued before anyone finds the web view
  // closed. Running the queue afterwards shows that such a task posts nothing either.
  std::thread([&] { told.responders[4]("11 \"closed\""); }).join();
  told.run_ui_tasks();
  // The three are the replies to calls 1, 2 and 4.
  EXPECT_EQ(webview.posted.size(), 3u);
}

// The set of events is compared exactly, so a new subscription of the glue fails here until it is
// added on purpose. DownloadStarting is not in it because these events name no `downloads`.
TEST_F(WebViewGlue, NoFrameCanReachTheBridge) {
  const auto host = open();
  // The web view's own events only: no frame's message event (the web
  // view double has every interface version, so a query for one would find
  // it). FrameCreated serves to refuse frames' permission requests, and
  // nothing else of a frame is subscribed (webview_notifications_test.cpp).
  EXPECT_EQ(
      webview.subscribed(),
      (std::set<std::string>{"BasicAuthenticationRequested", "ContentLoading",
                             "ContextMenuRequested", "FrameCreated", "FrameNavigationStarting",
                             "NavigationCompleted", "NavigationStarting", "NewWindowRequested",
                             "NotificationReceived", "PermissionRequested", "ProcessFailed",
                             "ServerCertificateErrorDetected", "WebMessageReceived"}));
  EXPECT_TRUE(webview.unexpected().empty()) << webview.unexpected().front();
  EXPECT_TRUE(engine.controller->unexpected().empty()) << engine.controller->unexpected().front();
  EXPECT_TRUE(engine.environment->unexpected().empty()) << engine.environment->unexpected().front();

  // Closing must take back each subscription, or a handler could still be called for a window that
  // is gone.
  host->close();
  EXPECT_TRUE(webview.subscribed().empty());
  EXPECT_TRUE(engine.controller->closed);
}

// The rows run in order on one host and depend on each other: a redirect continues the row above
// it, and `before` leaves a load or reload of the shell for the next navigation to match. Moving a
// row can change what is expected of others.
TEST_F(WebViewGlue, AsksAboutEveryNavigationAndCancelsTheRefusedOnes) {
  using Initiator = Navigation::Initiator;
  const auto host = open();
  told.decide = [](const Navigation& navigation) {
    return navigation.target.find("refused") == std::string::npos;
  };

  struct Case {
    const char* what;
    // What the shell does just before the engine reports the navigation, if anything.
    std::function<void(WebViewHost&)> before = {};
    std::wstring target;
    bool user = false;
    bool redirected = false;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    std::optional<std::wstring> referrer = {};
    bool older_runtime = false;
    Initiator initiator = Initiator::document;
    // The page on show while the question is asked. It is empty until the first document is
    // committed.
    std::string shown = panel;
  };
  const auto reload = [](WebViewHost& host) { host.reload(); };
  // This announces a load of /help. The next navigation counts as the shell's only if it has that
  // target and no user gesture: the same address with a click, or /elsewhere without one, is the
  // document's.
  const auto load = [](WebViewHost& host) { host.load_url("https://panel.kestor.test/help"); };
  // clang-format off
  const Case cases[] = {
      {.what = "the first load", .target = panel_w, .initiator = Initiator::shell, .shown = ""},
      {.what = "its redirect", .target = L"https://panel.kestor.test/panel/", .redirected = true,
       .initiator = Initiator::shell, .shown = ""},
      {.what = "a click on a link", .target = L"https://panel.kestor.test/docs", .user = true,
       .referrer = panel_w},
      {.what = "its redirect to another site", .target = L"https://sso.example/login",
       .redirected = true, .initiator = Initiator::document},
      {.what = "a script's navigation", .target = L"https://panel.kestor.test/refused"},
      {.what = "back", .target = L"https://panel.kestor.test/a",
       .kind = COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD, .initiator = Initiator::history},
      {.what = "a reload", .target = panel_w, .kind = COREWEBVIEW2_NAVIGATION_KIND_RELOAD,
       .initiator = Initiator::history},
      {.what = "the shell's load", .before = load, .target = L"https://panel.kestor.test/help",
       .initiator = Initiator::shell},
      {.what = "the shell's load, but a user's click came first", .before = load,
       .target = L"https://panel.kestor.test/help", .user = true},
      {.what = "the shell's load, but the page's own came first", .before = load,
       .target = L"https://panel.kestor.test/elsewhere"},
      {.what = "the shell's reload, told by an older runtime", .before = reload,
       .target = panel_w, .older_runtime = true, .initiator = Initiator::history},
      {.what = "a page's navigation, told by an older runtime",
       .target = L"https://panel.kestor.test/x", .older_runtime = true},
  };
  // clang-format on
  bool committed = false;
  std::optional<std::string> previous_referrer;
  for (const auto& c : cases) {
    // The first two rows expect no page on show, so the panel is committed only when the first row
    // that expects it comes up.
    if (c.shown == panel && !committed) {
      webview.new_document(panel_w);
      committed = true;
    }
    if (c.before) c.before(*host);
    // Generic because the two kinds of arguments are separate types. `kind` is left out: the older
    // one does not have it.
    const auto fill = [&](auto& args) {
      args.uri = c.target;
      args.user_initiated = c.user;
      args.redirected = c.redirected;
      args.referrer = c.referrer;
    };
    bool cancelled = false;
    // An older runtime does not say what kind of navigation it is. The glue then goes by what the
    // host asked for: after its own reload it is history, otherwise the document's.
    if (c.older_runtime) {
      const auto args = make_com<OlderNavigationArgs>();
      fill(*args.get());
      webview.navigation_starting(args.get());
      cancelled = args->cancel;
    } else {
      const auto args = make_com<FakeNavigationArgs>();
      fill(*args.get());
      args->kind = c.kind;
      webview.navigation_starting(args.get());
      cancelled = args->cancel;
    }
    ASSERT_FALSE(told.navigations.empty()) << c.what;
    // A copy, since the list is cleared on the next line.
    const auto asked = told.navigations.back();
    told.navigations.clear();
    EXPECT_EQ(asked.target, test::utf8(c.target)) << c.what;
    EXPECT_EQ(asked.frame, Navigation::Frame::top) << c.what;
    EXPECT_EQ(asked.initiator, c.initiator) << c.what;
    EXPECT_EQ(asked.user_gesture, c.user) << c.what;
    EXPECT_EQ(asked.shown, c.shown) << c.what;
    // A redirect keeps the referrer of the navigation it continues.
    const auto referrer = c.referrer ? std::optional(test::utf8(*c.referrer)) : std::nullopt;
    // A redirect row gives no referrer itself. The one to sso.example is expected to name the
    // panel, taken from the click in the row before; the first load had none, so neither has its
    // redirect.
    EXPECT_EQ(asked.initiator_url, c.redirected ? previous_referrer : referrer) << c.what;
    previous_referrer = asked.initiator_url;
    EXPECT_EQ(cancelled, c.target.find(L"refused") != std::wstring::npos) << c.what;
  }

  // A frame's navigation: which frame, the engine does not say to the policy.
  for (const auto* target : {L"https://widgets.example/frame", L"about:refused"}) {
    const auto args = make_com<FakeNavigationArgs>();
    args->uri = target;
    webview.frame_navigation_starting(args.get());
    ASSERT_EQ(told.navigations.size(), 1u);
    EXPECT_EQ(told.navigations[0].frame, Navigation::Frame::unknown);
    EXPECT_EQ(told.navigations[0].target, test::utf8(target));
    // Still the panel: the navigations above only started, and no other document was committed.
    EXPECT_EQ(told.navigations[0].shown, panel);
    EXPECT_EQ(args->cancel, std::wstring(target).find(L"refused") != std::wstring::npos);
    told.navigations.clear();
  }
}

// Marking the request handled tells the engine that the host has dealt with it, so it does not
// open a window by itself.
TEST_F(WebViewGlue, TheEngineOpensNoWindowOfItsOwn) {
  const auto host = open();
  const auto args = make_com<FakeNewWindowArgs>();
  args->uri = L"https://elsewhere.example/";
  webview.new_window_requested(args.get());
  EXPECT_TRUE(args->handled);
  // No window is given to it (put_NewWindow would be recorded), and the
  // address is not taken for a navigation of the window.
  EXPECT_TRUE(args->unexpected().empty()) << args->unexpected().front();
  EXPECT_TRUE(told.navigations.empty());
}

// Each row reports one failure twice, checks what the window heard, then loads a page and checks
// the recovery. So each row begins with a responsive process.
TEST_F(WebViewGlue, ReportsTheProcessStateUntilTheNextPageLoads) {
  const auto host = open();
  webview.new_document(panel_w);
  struct Case {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason;
    // Empty where the window must hear nothing, because the page goes on running.
    std::optional<std::pair<WebProcessState, std::string>> told;
    WebProcessEnd end = WebProcessEnd::crashed;
  };
  const Case cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
       std::pair{WebProcessState::gone, "the page's render process crashed"}},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY,
       std::pair{WebProcessState::gone, "the page's render process ran out of memory"},
       WebProcessEnd::out_of_memory},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED,
       std::pair{WebProcessState::gone, "the browser process ended unexpectedly"}},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
       COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE,
       std::pair{WebProcessState::unresponsive, "the page's render process stopped responding"}},
      // Processes the page does not run in: the engine starts them again.
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
       {}},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
       {}},
  };
  for (const auto& c : cases) {
    const auto args = make_com<FakeProcessFailedArgs>();
    args->kind = c.kind;
    args->reason = c.reason;
    webview.process_failed(args.get());
    // A hang is reported again while it lasts; the window hears it once.
    webview.process_failed(args.get());
    // A failure the window is not told of must not change the host's own state either.
    const auto state = c.told ? c.told->first : WebProcessState::responsive;
    EXPECT_EQ(host->process_state(), state) << c.kind;
    std::vector<std::pair<WebProcessState, std::string>> expected;
    if (c.told) {
      expected.push_back(*c.told);
      // Only a hang is told once. A process that is gone is told for each report, so two entries
      // are expected, and two in `ends` as well.
      if (state == WebProcessState::gone) expected.push_back(*c.told);
    }
    EXPECT_EQ(told.states, expected) << c.kind;
    told.states.clear();
    // Ended by the engine's own memory handling: never reloaded by itself.
    EXPECT_EQ(told.ends, std::vector<WebProcessEnd>(state == WebProcessState::gone ? 2 : 0, c.end))
        << c.kind;
    told.ends.clear();

    // The next page runs in a process that answers.
    webview.new_document(panel_w);
    EXPECT_EQ(host->process_state(), WebProcessState::responsive) << c.kind;
    // Recovery is told only where trouble was told before; after a GPU or frame failure the new
    // page brings no message.
    if (c.told) {
      ASSERT_EQ(told.states.size(), 1u) << c.kind;
      EXPECT_EQ(told.states[0].first, WebProcessState::responsive) << c.kind;
    } else {
      EXPECT_TRUE(told.states.empty()) << c.kind;
    }
    told.states.clear();
  }

  // A process that is gone does not become merely unresponsive.
  const auto gone = make_com<FakeProcessFailedArgs>();
  // The arguments are used as the double makes them, which counts as a process that is gone.
  webview.process_failed(gone.get());
  const auto hang = make_com<FakeProcessFailedArgs>();
  hang->kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  webview.process_failed(hang.get());
  EXPECT_EQ(host->process_state(), WebProcessState::gone);
  // The one entry is from the first failure; the hang adds none.
  EXPECT_EQ(told.states.size(), 1u);
}

TEST_F(WebViewGlue, TheHostDrivesTheControllerAndTheWebView) {
  setup.devtools = false;
  const auto host = open();
  // Drops the entry of the first load, so that the journal below holds only what this test asks
  // for.
  webview.journal.clear();

  webview.new_document(L"https://panel.kestor.test/panel#start");
  EXPECT_EQ(host->url(), "https://panel.kestor.test/panel#start");
  EXPECT_EQ(told.commits, (std::vector<std::string>{"https://panel.kestor.test/panel#start"}));

  host->set_bounds(RECT{10, 20, 810, 620});
  ASSERT_TRUE(engine.controller->bounds);
  EXPECT_EQ(engine.controller->bounds->left, 10);
  // The rectangle is passed on by its edges: bottom is 620, not the height of 600.
  EXPECT_EQ(engine.controller->bounds->bottom, 620);
  host->set_visible(false);
  EXPECT_EQ(engine.controller->visible, false);
  host->focus();
  EXPECT_EQ(engine.controller->focus_moves, 1);

  host->evaluate_script("kestor.event._deliver(7, {\"payload\":\"\xc3\xa9\"})");
  host->load_url("https://panel.kestor.test/other");
  host->reload();
  // The refusal is an error with a text and never reaches the engine: the journal below has no
  // entry for it.
  const auto devtools = host->toggle_devtools();
  ASSERT_FALSE(devtools);
  EXPECT_EQ(devtools.error_text(), "developer tools are not enabled for this window");
  EXPECT_EQ(webview.journal, (std::vector<std::string>{
                                 "execute kestor.event._deliver(7, {\"payload\":\"\xc3\xa9\"})",
                                 "navigate https://panel.kestor.test/other", "reload"}));

  // Developer tools are set when the web view is made, so the other case needs a second engine;
  // changing `setup` does nothing to the host already open.
  Engine with_tools;
  setup.devtools = true;
  auto made = with_tools.create(config, setup, told.events());
  ASSERT_TRUE(made) << made.error_text();
  EXPECT_TRUE((*made)->toggle_devtools());
  EXPECT_EQ(with_tools.webview->journal.back(), "open devtools");
  EXPECT_EQ(with_tools.webview->settings->devtools, true);
}

// Keys typed into the page reach the engine's process, which offers the
// window its shortcut candidates: the window's menu shortcuts must see them
// as messages to the window, and take them from the page only when used.
TEST_F(WebViewGlue, OffersTheWindowTheKeysTheEngineOffersAndKeepsTheUsedOnesFromThePage) {
  // Only K is a shortcut here. F4 and R must still be offered to the window, and then be left to
  // the page.
  told.shortcuts = {'K'};
  auto host = open();
  ASSERT_TRUE(engine.controller->key_handler);

  struct Case {
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key;
    UINT message;
    // Whether the window uses the key, and so whether the glue marks it handled and the page does
    // not get it.
    bool taken;
  };
  const Case cases[] = {
      {COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'K', WM_KEYDOWN, true},
      {COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, 'K', WM_KEYUP, true},
      {COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4, WM_SYSKEYDOWN, false},
      {COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'R', WM_KEYDOWN, false},
  };
  for (const auto& c : cases) {
    const auto args = make_com<FakeKeyArgs>();
    args->kind = c.kind;
    args->key = c.key;
    // The value has its top bit set and does not fit a positive INT, so it is stored as a negative
    // number.
    args->lparam = static_cast<INT>(0xC0000001u);
    told.keys.clear();
    engine.controller->key_pressed(args.get());
    ASSERT_EQ(told.keys.size(), 1u) << c.key;
    EXPECT_EQ(told.keys[0].hwnd, parent);
    EXPECT_EQ(told.keys[0].message, c.message);
    EXPECT_EQ(told.keys[0].wParam, c.key);
    // LPARAM can be wider than INT, and the negative value then fills the upper half with ones.
    // The cast compares the low 32 bits, which are those that were sent.
    EXPECT_EQ(static_cast<std::uint32_t>(told.keys[0].lParam), 0xC0000001u);
    EXPECT_EQ(args->handled, c.taken) << c.key;
    EXPECT_TRUE(args->unexpected().empty()) << args->unexpected().front();
  }

  // Closing takes the key handler off the controller too, which the web view's own list of
  // subscriptions does not show.
  host->close();
  EXPECT_FALSE(engine.controller->key_handler);
}

}  // namespace
}  // namespace kestor::win32
