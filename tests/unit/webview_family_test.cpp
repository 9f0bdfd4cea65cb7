// SPDX-License-Identifier: MIT
#include "shell/families/webview_family.hpp"

#include <string_view>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "tests/unit/family_harness.hpp"

namespace kestor {
namespace {

using testing_support::FakeWindow;
using testing_support::FamilyHarness;

// Sends webview commands through a family harness to two fake windows and compares the replies.
// The constructor gives the windows distinct geometry and hands their addresses to the backend, so
// a reply about the wrong window shows up as a wrong number. Calls without a label are answered
// for "main", and one test names another caller.
class WebviewFamilyTest : public ::testing::Test {
 protected:
  WebviewFamilyTest() {
    main.m_webview = {{0, 24}, {1280, 776}};
    side.m_webview = {{3, 4}, {100, 50}};
    // The refusal test needs this window without developer tools, while "main" keeps the fake's
    // default, under which toggling succeeds.
    side.m_devtools = false;
    harness.backend().set_windows({&main, &side});
  }

  // Both windows are declared before the harness, so they are destroyed after it and the addresses
  // given to its backend stay valid for its whole life.
  FakeWindow main{"main"};
  FakeWindow side{"side"};
  FamilyHarness harness{make_webview_family()};
};

TEST_F(WebviewFamilyTest, AnswersAboutTheCallingOrTheNamedWebview) {
  struct Case {
    std::string_view command, args, json;
  };
  // The rows run in order on one fixture. The toggle is the last row and leaves the tools of
  // "main" open, which the checks after the loop build on.
  const Case cases[] = {
      {"get_all_webviews", "{}",
       R"([{"label":"main","windowLabel":"main"},{"label":"side","windowLabel":"side"}])"},
      {"webview_position", "{}", R"({"x":0,"y":24})"},
      {"webview_size", "{}", R"({"width":1280,"height":776})"},
      {"webview_position", R"({"label":"side"})", R"({"x":3,"y":4})"},
      {"webview_size", R"({"label":"side"})", R"({"width":100,"height":50})"},
      {"internal_toggle_devtools", "{}", "null"},
  };
  for (const auto& c : cases) {
    const auto reply = harness.call(c.command, c.args);
    EXPECT_EQ(reply.kind, ReplyKind::success) << c.command << " " << c.args << ": " << reply.value;
    EXPECT_EQ(reply.value, boost::json::parse(c.json)) << c.command << " " << c.args;
  }
  EXPECT_TRUE(main.m_devtools_open);
  EXPECT_EQ(harness.call("internal_toggle_devtools", "{}").kind, ReplyKind::success);
  EXPECT_FALSE(main.m_devtools_open);
}

TEST_F(WebviewFamilyTest, RejectsBadLabelsAndDisabledDevtools) {
  struct Case {
    std::string_view command, args, text;
  };
  // A label of the wrong type gets an argument error, while a well-formed but unknown label gets
  // "not found".
  const Case cases[] = {
      {"webview_size", R"({"label":true})",
       "invalid args `label` for command `webview_size`: invalid type: boolean `true`, "
       "expected a string"},
      {"webview_position", R"({"label":"nope"})", "webview `nope` not found"},
      {"internal_toggle_devtools", R"({"label":"side"})",
       "developer tools are not enabled for this window"},
      {"create_webview_window", "{}", "Command plugin:webview|create_webview_window not found"},
  };
  for (const auto& c : cases) {
    const auto reply = harness.call(c.command, c.args);
    EXPECT_EQ(reply.kind, ReplyKind::failure) << c.command << ": " << reply.value;
    EXPECT_EQ(reply.value, boost::json::value(c.text)) << c.command;
  }
  // The third argument is the calling label: with no label in the arguments the caller itself is
  // looked up, and a vanished caller fails like an unknown name.
  EXPECT_EQ(harness.call("webview_size", "{}", "gone").value,
            boost::json::value("webview `gone` not found"));
}

}  // namespace
}  // namespace kestor
