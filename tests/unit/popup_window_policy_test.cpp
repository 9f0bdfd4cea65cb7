// SPDX-License-Identifier: MIT
#include "shell/engine/popup_window_policy.hpp"

#include <gtest/gtest.h>

namespace kestor {
namespace {

using Policy = PopupWindowPolicy;
using Size = Policy::Size;

// Checks the static rules PopupWindowPolicy applies to popup windows: how a popup is labelled, how
// large it opens and what becomes of a navigation inside it. The tests call the policy with plain
// values, so no window or web view is needed. Sizes and navigations run as tables of cases, and a
// failing row is named by the text streamed after its check.
TEST(PopupWindowPolicy, LabelsAreNumberedAndNeverMain) {
  EXPECT_EQ(Policy::label(1), "popup-1");
  EXPECT_EQ(Policy::label(12), "popup-12");
}

TEST(PopupWindowPolicy, SizeIsTheAskedOneWithinTheMinimumAndTheWorkArea) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> width, height;
    Size work_area;
    Size size;
  };
  // An absent or zero side takes its default, 800 or 600, and a side that is asked for keeps its
  // own value: 500 by nothing gives 500 by 600. Then the minimum of 200 by 150 and the work area
  // apply, to defaults as well. A work area of {0, 0} means unknown and sets no upper bound, so
  // 5000 stays 5000.
  const Case cases[] = {
      {"nothing asked", {}, {}, {1920, 1040}, {800, 600}},
      {"a size asked", 640, 480, {1920, 1040}, {640, 480}},
      {"one side asked", 500, {}, {1920, 1040}, {500, 600}},
      {"zero is no size", 0, 0, {1920, 1040}, {800, 600}},
      {"too small", 10, 1, {1920, 1040}, {200, 150}},
      {"larger than the screen", 5000, 3000, {1920, 1040}, {1920, 1040}},
      {"the default on a small screen", {}, {}, {640, 480}, {640, 480}},
      {"no work area known", 5000, {}, {0, 0}, {5000, 600}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Policy::size(c.width, c.height, c.work_area), c.size) << c.what;
}

TEST(PopupWindowPolicy, ShowsOnlyItsBlankDocumentAndTurnsClicksIntoRequests) {
  using enum Policy::Verdict;
  using Frame = Navigation::Frame;
  struct Case {
    const char* target;
    Frame frame;
    bool user;
    Policy::Verdict verdict;
  };
  // An unknown frame gives policy whatever the address, even for about:blank. In the top frame
  // about:blank passes with or without a fragment, but not as a mere prefix, as about:blankness
  // shows. Other addresses there become new_window with a user gesture and refuse without one.
  const Case cases[] = {
      {"about:blank", Frame::top, false, allow},
      {"about:blank#report", Frame::top, false, allow},
      {"about:blankness", Frame::top, false, refuse},
      {"https://panel.kestor.test/panel", Frame::top, false, refuse},
      {"javascript:alert(1)", Frame::top, false, refuse},
      {"https://example.test/help", Frame::top, true, new_window},
      {"mailto:someone@example.test", Frame::top, true, new_window},
      {"https://example.test/frame", Frame::unknown, false, policy},
      {"about:blank", Frame::unknown, true, policy},
  };
  for (const auto& c : cases) {
    Navigation navigation;
    navigation.target = c.target;
    navigation.frame = c.frame;
    navigation.user_gesture = c.user;
    EXPECT_EQ(Policy::navigation(navigation), c.verdict) << c.target;
  }
  // The request made from a click keeps its address and gesture; from_frame is false because the
  // click came from the top frame.
  Navigation click;
  click.target = "https://example.test/help";
  click.frame = Frame::top;
  click.user_gesture = true;
  const auto request = Policy::link_request(click);
  EXPECT_EQ(request.target, click.target);
  EXPECT_EQ(request.source, NewWindowRequest::Source::link);
  EXPECT_TRUE(request.user_gesture);
  EXPECT_FALSE(request.from_frame);
}

}  // namespace
}  // namespace kestor
