// SPDX-License-Identifier: MIT
// Find in page on the engine's side (shell/win32/webview_find.cpp) against
// test doubles of its find session, and a web view of a runtime without it.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "find_fakes.hpp"
#include "shell/win32/webview_find.hpp"
#include "shell/win32/webview_glue.hpp"

namespace kestor::win32 {
namespace {

using test::FakeFind;
using test::FindWebView;

struct Reports {
  std::vector<FindMatches> told;
  WebViewFind::Report report() {
    return [this](const FindMatches& matches) { told.push_back(matches); };
  }
};

TEST(WebViewFind, StartsTheSearchAsAskedAndReportsOnlyTheLatestOnesCounts) {
  auto webview = make_com<FindWebView>(true, true);
  FakeFind& session = *webview->session.get();
  Reports reports;
  WebViewFind find(ComRef<ICoreWebView2>(webview), reports.report());
  ASSERT_TRUE(find.available());

  find.find(L"Kes");
  find.find(L"Kestor");
  ASSERT_EQ(session.options.size(), 2u);
  const auto& options = *session.options[1].get();
  EXPECT_EQ(options.term, L"Kestor");
  EXPECT_EQ(options.case_sensitive, false);
  EXPECT_EQ(options.highlight_all, true);
  EXPECT_EQ(options.suppress_dialog, true);
  // The first search's changes, and its start told after the second began:
  // neither is this search's.
  session.counted(40, 0);
  session.complete_start(0);
  EXPECT_TRUE(reports.told.empty());
  session.count = 3;
  session.active = 1;
  session.complete_start(1);
  session.counted(3, 2);
  find.next();
  find.previous();
  EXPECT_EQ(reports.told, (std::vector<FindMatches>{{3u, 1u}, {3u, 2u}, {3u, 2u}}));

  // Ended: the engine clears its highlights, and nothing more is told.
  find.stop();
  session.counted(0, -1);
  find.next();
  find.find(L"");  // an empty text only ends a search
  EXPECT_EQ(session.journal,
            (std::vector<std::string>{"start Kes", "start Kestor", "next", "previous", "stop"}));
  EXPECT_EQ(reports.told.size(), 3u);
  EXPECT_TRUE(session.unexpected().empty());
  find.close();
  EXPECT_EQ(session.listeners(), 0u);
}

TEST(WebViewFind, AStartTheEngineRefusesTellsNoCount) {
  auto webview = make_com<FindWebView>(true, true);
  FakeFind& session = *webview->session.get();
  Reports reports;
  WebViewFind find(ComRef<ICoreWebView2>(webview), reports.report());
  find.find(L"Kestor");
  session.complete_start(0, E_FAIL);
  session.counted(2, 0);
  EXPECT_TRUE(reports.told.empty());
}

TEST(WebViewFind, ARuntimeWithoutFindOrItsOptionsHasNone) {
  struct Case {
    const char* what;
    bool find;
    bool options;
  };
  const Case cases[] = {{"no find session", false, true}, {"no find options", true, false}};
  for (const auto& c : cases) {
    auto webview = make_com<FindWebView>(c.find, c.options);
    Reports reports;
    WebViewFind find(ComRef<ICoreWebView2>(webview), reports.report());
    EXPECT_FALSE(find.available()) << c.what;
    find.find(L"Kestor");
    find.next();
    find.stop();
    EXPECT_TRUE(webview->session->journal.empty()) << c.what;
    EXPECT_EQ(webview->session->listeners(), 0u) << c.what;
  }
}

// The whole glue on the usual doubles, whose web view answers no find: the
// window is told find is not there, and searching does nothing.
TEST(WebViewFind, TheGlueOnARuntimeWithoutFindSearchesNothing) {
  auto webview = make_com<test::FakeWebView>();
  auto controller = make_com<test::FakeController>(webview);
  auto environment = make_com<test::FakeEnvironment>(controller);
  test::EnvironmentRequest request;
  manifest::WindowConfig config;
  config.label = "main";
  WebViewSetup setup;
  setup.url = "https://panel.kestor.test/panel";
  int reports = 0;
  WebViewEvents events;
  events.on_find_matches = [&](const FindMatches&) { ++reports; };
  auto made = create_webview_with(test::fake_loader(request, environment),
                                  reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5150)),
                                  config, setup, std::move(events));
  test::run_deferred();
  ASSERT_TRUE(made) << made.error_text();
  auto& host = **made;
  EXPECT_FALSE(host.can_find());
  host.find("Kestor");
  host.find_next();
  host.find_previous();
  host.stop_find();
  EXPECT_EQ(reports, 0);
  host.close();
  test::run_deferred();
}

}  // namespace
}  // namespace kestor::win32
