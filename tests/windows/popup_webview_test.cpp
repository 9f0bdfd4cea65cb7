// SPDX-License-Identifier: MIT
// A script's blank popup on WebView2 (shell/win32/popup_webview.cpp and the
// glue's popup web view) against test doubles of the engine's objects: the
// request waits on its deferral while the popup's web view is made in the
// opener's environment, and is given it before the deferral completes.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "popup_fakes.hpp"
#include "shell/win32/new_window_request.hpp"
#include "shell/win32/popup_webview.hpp"
#include "shell/win32/webview_glue.hpp"

namespace kestor::win32 {
namespace {

using test::FakeController;
using test::FakeEnvironment;
using test::FakePopupArgs;
using test::FakeWebView;
using Entries = std::vector<std::string>;

// Each test raises a new-window request on a fake opener web view and checks what the glue does
// with it. The fixture makes the opener through create_webview_with and then points the fake
// environment at a second controller for the popup. The opener's events give the verdict and, for
// a popup, a PopupTarget whose attach callback receives the finished host. Postponed work runs in
// test::run_deferred(), so a test can look at the request's journal before and after the popup's
// web view is made. Fields of the fixture choose how a step fails and record what was asked,
// attached or closed.
const HWND opener_window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5150));
const HWND popup_window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x6160));

// A popup window's side of its downloads, which ask nothing here.
struct NoDownloads final : DownloadUi {
  std::filesystem::path download_folder() override { return {}; }
  std::optional<std::filesystem::path> choose_download_file(const std::filesystem::path&,
                                                            const std::string&,
                                                            const std::string&) override {
    return std::nullopt;
  }
  void add_download_row(std::uint64_t, std::function<void()>) override {}
  void update_download_row(std::uint64_t, const std::string&, std::optional<double>) override {}
  void remove_download_row(std::uint64_t) override {}
  void download_ended(const DownloadOutcome&) override {}
};

// What the popup's web view told its window.
struct PopupTold {
  NoDownloads downloads;
  std::vector<Navigation> navigations;
  std::vector<InboundMessage> messages;
  int close_requests = 0;
  std::vector<std::string> titles;

  WebViewEvents events() {
    WebViewEvents events;
    events.run_on_ui = [](std::function<void()> task) { task(); };
    events.on_navigation = [this](const Navigation& navigation) {
      navigations.push_back(navigation);
      return true;
    };
    events.on_message = [this](InboundMessage message, Responder) {
      messages.push_back(std::move(message));
    };
    events.on_close_requested = [this] { ++close_requests; };
    events.on_title_changed = [this](const std::string& title) { titles.push_back(title); };
    events.downloads = &downloads;
    return events;
  }
};

class PopupWebView : public ::testing::Test {
 protected:
  PopupWebView() {
    config.label = "main";
    setup.devtools = true;
    setup.url = "https://panel.kestor.test/panel";
    WebViewEvents events;
    events.run_on_ui = [](std::function<void()> task) { task(); };
    events.on_new_window = [this](const NewWindowRequest&) { return verdict; };
    events.admit_popup = [this](const PopupAsker& asker, bool user) -> std::optional<std::string> {
      admissions.push_back({asker, user});
      return admission_refusal;
    };
    events.open_popup = [this](const PopupFeatures& features) -> Result<PopupTarget> {
      asked.push_back(features);
      if (!window_error.empty()) return make_error(window_error);
      PopupTarget target;
      target.parent = popup_window;
      target.label = "popup-1";
      target.events = popup.events();
      target.attach = [this](std::unique_ptr<WebViewHost> host) {
        if (!host) {
          ++window_closed;
          return false;
        }
        if (!window_takes) return false;
        attached.push_back(std::move(host));
        return true;
      };
      return target;
    };
    auto made = create_webview_with(test::fake_loader(request, environment), opener_window, config,
                                    setup, std::move(events));
    test::run_deferred();
    EXPECT_TRUE(made) << made.error_text();
    if (made) opener = std::move(*made);
    // The engine's next controller is the popup's, of the same environment.
    environment->controller = popup_controller;
    popup_webview->environment = environment.get();
  }
  void TearDown() override {
    for (auto& host : attached) host->close();
    if (opener) opener->close();
    test::run_deferred();
  }

  // The page asks for a blank window; the engine goes on once it is done.
  ComRef<FakePopupArgs> ask() {
    auto args = make_com<FakePopupArgs>();
    webview->new_window_requested(args.get());
    test::run_deferred();
    return args;
  }

  manifest::WindowConfig config;
  WebViewSetup setup;
  // Members are initialised in the order they are declared: controller takes webview and
  // environment takes controller, so none of the three can move above the one it uses.
  ComRef<FakeWebView> webview = make_com<FakeWebView>();
  ComRef<FakeController> controller = make_com<FakeController>(webview);
  ComRef<FakeEnvironment> environment = make_com<FakeEnvironment>(controller);
  ComRef<FakeWebView> popup_webview = make_com<FakeWebView>();
  ComRef<FakeController> popup_controller = make_com<FakeController>(popup_webview);
  test::EnvironmentRequest request;
  std::unique_ptr<WebViewHost> opener;

  NewWindowVerdict verdict = NewWindowVerdict::open_popup;
  std::vector<std::pair<PopupAsker, bool>> admissions;
  std::optional<std::string> admission_refusal;
  std::string window_error;
  bool window_takes = true;
  std::vector<PopupFeatures> asked;
  std::vector<std::unique_ptr<WebViewHost>> attached;
  // Counts the calls of attach with a null host. A host turned away because window_takes is false
  // does not count.
  int window_closed = 0;
  PopupTold popup;
};

TEST_F(PopupWebView, GetsAWebViewOfTheOpenersEnvironmentBeforeTheDeferralCompletes) {
  auto args = make_com<FakePopupArgs>();
  args->features->size = std::pair<UINT32, UINT32>{640, 480};
  webview->new_window_requested(args.get());
  // The engine waits: the web view is made from the message loop.
  EXPECT_EQ(*args->journal, Entries{"deferral taken"});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].width, 640u);
  EXPECT_EQ(asked[0].height, 480u);
  test::run_deferred();

  EXPECT_EQ(*args->journal,
            (Entries{"deferral taken", "new window", "handled", "deferral completed"}));
  EXPECT_EQ(args->new_window.get(), static_cast<ICoreWebView2*>(popup_webview.get()));
  EXPECT_EQ(environment->parent, popup_window);
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(window_closed, 0);

  // The opener's settings, no channel to the bridge, no script, no load:
  // the engine fills it with what its opener writes.
  EXPECT_EQ(popup_webview->settings->devtools, true);
  EXPECT_EQ(popup_webview->settings->scripts, true);
  EXPECT_EQ(popup_webview->settings->web_messages, false);
  EXPECT_TRUE(popup_webview->scripts.empty());
  EXPECT_TRUE(popup_webview->journal.empty()) << popup_webview->journal.front();
  // Only a popup hears its page's window.close() and title.
  EXPECT_TRUE(popup_webview->subscribed().contains("WindowCloseRequested"));
  EXPECT_TRUE(popup_webview->subscribed().contains("DocumentTitleChanged"));
  EXPECT_FALSE(webview->subscribed().contains("WindowCloseRequested"));
  EXPECT_FALSE(webview->subscribed().contains("DocumentTitleChanged"));
  // Its downloads ask in the save dialog, over the popup, as its opener's do.
  EXPECT_TRUE(popup_webview->subscribed().contains("DownloadStarting"));

  // Its events reach the popup's window, under the popup's label.
  popup_webview->raise<ICoreWebView2WindowCloseRequestedEventHandler>(
      "WindowCloseRequested", static_cast<IUnknown*>(nullptr));
  EXPECT_EQ(popup.close_requests, 1);
  popup_webview->raise<ICoreWebView2DocumentTitleChangedEventHandler>(
      "DocumentTitleChanged", static_cast<IUnknown*>(nullptr));
  EXPECT_EQ(popup.titles.size(), 1u);
  auto navigation = make_com<test::FakeNavigationArgs>();
  navigation->uri = L"about:blank";
  popup_webview->navigation_starting(navigation.get());
  ASSERT_EQ(popup.navigations.size(), 1u);
  EXPECT_EQ(popup.navigations[0].target, "about:blank");
  popup_webview->message(L"about:blank", L"\"a call\"");
  ASSERT_EQ(popup.messages.size(), 1u);
  EXPECT_EQ(popup.messages[0].window_label, "popup-1");

  attached[0]->close();
  EXPECT_TRUE(popup_controller->closed);
  EXPECT_FALSE(controller->closed);
}

TEST_F(PopupWebView, APopupThatCannotBeMadeIsRefusedWithALineAndTheRequestStillCompletes) {
  // call is the result the engine's create call returns at once, and completion is the one its
  // handler receives later. why is the start of the reason expected inside the parentheses of the
  // printed line.
  struct Case {
    const char* what;
    std::string window_error;
    HRESULT call = S_OK;
    HRESULT completion = S_OK;
    bool window_takes = true;
    const char* why;
    int window_closed;
  };
  const Case cases[] = {
      {"no window", "its window could not be created: no desktop", S_OK, S_OK, true,
       "its window could not be created: no desktop", 0},
      {"the engine refuses at once", "", E_ACCESSDENIED, S_OK, true,
       "its web view could not be created", 1},
      {"the engine fails later", "", S_OK, E_OUTOFMEMORY, true, "its web view could not be created",
       1},
      {"the window is closed meanwhile", "", S_OK, S_OK, false,
       "its window was closed before its web view was made", 0},
  };
  for (const auto& c : cases) {
    window_error = c.window_error;
    environment->call_result = c.call;
    environment->completion_result = c.completion;
    window_takes = c.window_takes;
    window_closed = 0;
    // One fake controller serves all the cases, so a close left over from an earlier one must not
    // show in the next.
    popup_controller->closed = false;
    testing::internal::CaptureStderr();
    const auto args = ask();
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(line.starts_with("kestor: window `main` could not open a popup window (" +
                                 std::string(c.why)))
        << c.what << ": " << line;
    EXPECT_TRUE(line.ends_with("); the page's blank window was refused\n"))
        << c.what << ": " << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.what;
    // Handled without a window, and the engine goes on.
    EXPECT_EQ(*args->journal, (Entries{"deferral taken", "handled", "deferral completed"}))
        << c.what;
    EXPECT_FALSE(args->new_window) << c.what;
    // The first case has no window to tell, and in the last the window was offered a real host and
    // turned it down. Only the two engine failures reach attach with null.
    EXPECT_EQ(window_closed, c.window_closed) << c.what;
    EXPECT_TRUE(attached.empty()) << c.what;
    // A controller that was made is let go.
    EXPECT_EQ(popup_controller->closed, !c.window_takes) << c.what;
  }
}

TEST_F(PopupWebView, RefusedAndExternalRequestsTakeNoDeferralAndMakeNothing) {
  for (const auto told : {NewWindowVerdict::refuse, NewWindowVerdict::open_externally}) {
    verdict = told;
    const auto args = ask();
    EXPECT_EQ(*args->journal, Entries{"handled"});
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(environment->parent, opener_window);
  }
  EXPECT_TRUE(admissions.empty()) << "asked whether a refused popup may open";
}

TEST_F(PopupWebView, APopupTheWindowDoesNotAdmitIsHandledWithNothingMade) {
  admission_refusal = "a popup opens only for the panel's top-level document";
  const auto args = ask();
  EXPECT_EQ(*args->journal, Entries{"handled"});
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(args->new_window);
  // A runtime that does not say which frame asked: a frame's, whatever the
  // engine says of the user.
  ASSERT_EQ(admissions.size(), 1u);
  EXPECT_EQ(admissions[0].first.asker, PopupWindowPolicy::Asker::frame);
  EXPECT_FALSE(admissions[0].second);
}

}  // namespace
}  // namespace kestor::win32
