// SPDX-License-Identifier: MIT
#include "shell/engine/popup_window_policy.hpp"

#include <gtest/gtest.h>

namespace kestor {
namespace {

using Policy = PopupWindowPolicy;
using Size = Policy::Size;

// Checks the popup rules as tables of inputs and expected answers, without opening a window. The
// Policy functions are static and keep nothing between calls, so their rows can stand in any
// order. PopupFamily and PopupRefusals do remember: the first carries a user action from the click
// to the popup it opens, the second holds back refusals until a line is due. Their tests are
// therefore sequences in which each step depends on the ones before. Times are passed in, so
// nothing here sleeps.
TEST(PopupWindowPolicy, LabelsAreNumberedAndNeverMain) {
  EXPECT_EQ(Policy::label(1), "popup-1");
  EXPECT_EQ(Policy::label(12), "popup-12");
}

// Each side is settled by itself: a missing or zero side takes its default, 800 or 600, and the
// result is raised to at least 200 by 150 and cut to the work area. Asking for 500 and no height
// gives 500 by 600.
TEST(PopupWindowPolicy, SizeIsTheAskedOneWithinTheMinimumAndTheWorkArea) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> width, height;
    // 0 by 0 means the work area is not known, and then nothing caps the size: a width of 5000
    // stays 5000 instead of shrinking to nothing.
    Size work_area;
    Size size;
  };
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
    // In the top frame this decides between refuse and new_window for addresses other than the
    // blank document. In an unknown frame it changes nothing: even about:blank with a gesture
    // gives policy.
    bool user;
    Policy::Verdict verdict;
  };
  // The blank document may carry a fragment, but a bare prefix match would not do: about:blankness
  // has to be refused.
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
  Navigation click;
  click.target = "https://example.test/help";
  click.frame = Frame::top;
  click.user_gesture = true;
  // The new_window verdict does not open anything by itself; the same navigation is turned into a
  // request here, which must keep its target and gesture.
  const auto request = Policy::link_request(click);
  EXPECT_EQ(request.target, click.target);
  EXPECT_EQ(request.source, NewWindowRequest::Source::link);
  EXPECT_TRUE(request.user_gesture);
  EXPECT_FALSE(request.from_frame);
}

TEST(PopupWindowPolicy, OpensOnlyForThePanelsDocumentOnTheUsersActionAndAFewAtATime) {
  using enum Policy::Asker;
  struct Case {
    const char* what;
    Policy::Ask ask;
    bool opens;
  };
  // The two numbers in an Ask are the asker's depth and the popups open now. Both limits are
  // exclusive: max_open - 1 open popups leave room for one more, max_open do not. One failed
  // condition is enough to refuse.
  const Case cases[] = {
      {"the panel's document on a click", {top, true, true, 0, 0}, true},
      {"the engine does not say who: the content is checked", {unknown, true, true, 0, 0}, true},
      {"the panel's popup on a click", {top, true, true, 1, 1}, true},
      {"below the cap", {top, true, true, 0, Policy::max_open - 1}, true},
      {"a frame, even on a click", {frame, true, true, 0, 0}, false},
      {"another site's document", {top, false, true, 0, 0}, false},
      {"no user action, or one already spent", {top, true, false, 0, 0}, false},
      {"a popup's popup", {top, true, true, Policy::max_depth, 2}, false},
      {"deeper still", {top, true, true, 30, 0}, false},
      {"at the cap", {top, true, true, 0, Policy::max_open}, false},
      {"a flood past the cap", {top, true, true, 1, 200}, false},
  };
  // admission_refusal returns the reason for a refusal, so an empty result is the one that lets
  // the popup open.
  for (const auto& c : cases)
    EXPECT_EQ(!Policy::admission_refusal(c.ask).has_value(), c.opens) << c.what;
}

TEST(PopupWindowPolicy, ClicksOnAFramesElementAreTheFramesAndUnreadPlacesUnknown) {
  using enum Policy::Asker;
  EXPECT_EQ(Policy::asker_of_element("button"), top);
  EXPECT_EQ(Policy::asker_of_element("html"), top);
  for (const char* name : {"iframe", "frame", "object", "embed"})
    EXPECT_EQ(Policy::asker_of_element(name), frame) << name;
  // An unread element must not pass for the top document. It stays unknown, which the table above
  // admits only together with the check of the content.
  EXPECT_EQ(Policy::asker_of_element(""), unknown);
}

TEST(PopupWindowPolicy, ShowsOnlyContentOfThePanelsOriginAndTitlesOtherSites) {
  constexpr std::string_view panel = "https://Panel.Kestor.test:443/panel";
  // The host is lowercased and the scheme's default port dropped, so that equal origins compare
  // equal as text; 8750 below is not a default and stays.
  EXPECT_EQ(Policy::origin_of(panel), "https://panel.kestor.test");
  EXPECT_EQ(Policy::origin_of("http://127.0.0.1:8750/panel"), "http://127.0.0.1:8750");
  EXPECT_EQ(Policy::origin_of("about:blank"), "");

  EXPECT_FALSE(Policy::content_refusal("https://panel.kestor.test", panel));
  // The first three differ from the panel in one part each: host, scheme and port. The last two
  // name no site at all.
  for (const char* origin : {"https://other.kestor.test", "http://panel.kestor.test",
                             "https://panel.kestor.test:8443", "null", ""})
    EXPECT_TRUE(Policy::content_refusal(origin, panel)) << origin;
  // Both sides have an empty origin here, so a plain comparison would call them equal; an empty
  // origin must match nothing.
  EXPECT_TRUE(Policy::content_refusal("", "about:blank"));

  EXPECT_EQ(Policy::title("Report", "https://panel.kestor.test", panel), "Report");
  EXPECT_EQ(Policy::title("", "https://panel.kestor.test", panel), "Kestor");
  // A foreign document's title is led by its host, and by its port if that is not the default, so
  // it cannot pass for the panel's own window.
  EXPECT_EQ(Policy::title("", "https://other.kestor.test", panel),
            "other.kestor.test \u2014 Kestor");
  EXPECT_EQ(Policy::title("Sign in", "https://other.kestor.test:8443", panel),
            "other.kestor.test:8443 \u2014 Sign in");
  EXPECT_EQ(Policy::title("Kestor", "null", panel), "an unknown site \u2014 Kestor");
  EXPECT_EQ(Policy::title("Kestor", "", panel), "an unknown site \u2014 Kestor");
}

TEST(PopupFamily, OneUserActionOpensOnePopupAndClosedOnesMakeRoom) {
  PopupFamily family;
  EXPECT_FALSE(family.has_user_action());
  const auto first = family.user_action();
  EXPECT_TRUE(family.has_user_action());
  // Who was clicked is not known when the action is noted; it stays unknown until action_went_to
  // answers with the same token.
  EXPECT_EQ(family.action_asker(), Policy::Asker::unknown);
  family.action_went_to(first, Policy::Asker::frame);
  EXPECT_EQ(family.action_asker(), Policy::Asker::frame);
  // opened() does two things: it counts the popup and spends the action, so a second popup needs a
  // second click.
  family.opened();
  EXPECT_FALSE(family.has_user_action()) << "the action is spent";
  const auto second = family.user_action();
  // Without the token check, this answer about the first click would be taken as the asker of the
  // second.
  family.action_went_to(first, Policy::Asker::top);  // a late answer for an old action
  EXPECT_EQ(family.action_asker(), Policy::Asker::unknown);
  family.action_went_to(second, Policy::Asker::top);
  EXPECT_EQ(family.action_asker(), Policy::Asker::top);
  family.opened();
  EXPECT_EQ(family.open(), 2);
  family.closed();
  family.closed();
  // One close more than there were opens: the count stops at 0, since a lower one would let more
  // popups through than the cap allows.
  family.closed();
  EXPECT_EQ(family.open(), 0);
}

TEST(PopupRefusals, AFloodGetsALineASecondThatCountsTheOthers) {
  PopupRefusals refusals;
  const RateLimiter::Clock::time_point start{};
  const auto first = refusals.note("main", "no", start);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "kestor: refused a popup asked by window main: no\n");
  // These fall 0 to 198 ms after the first line, all within its second, so they are counted and
  // give no text.
  for (int i = 0; i < 199; ++i)
    EXPECT_FALSE(refusals.note("main", "no", start + std::chrono::milliseconds(i)));
  EXPECT_TRUE(refusals.pending());
  EXPECT_FALSE(refusals.flush(start + std::chrono::milliseconds(500))) << "within its second";
  // Exactly one second is enough. The count's line also starts a new second, at 1000 ms.
  const auto told = refusals.flush(start + std::chrono::seconds(1));
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, "kestor: refused 199 more popups\n");
  EXPECT_FALSE(refusals.pending());
  // 1100 ms after the last line and with nothing held back, so the line comes at once and without
  // a count.
  EXPECT_EQ(refusals.note("main", "no", start + std::chrono::milliseconds(2100)),
            "kestor: refused a popup asked by window main: no\n");
  EXPECT_EQ(refusals.note("main", "no", start + std::chrono::milliseconds(2150)), std::nullopt);
  EXPECT_EQ(refusals.flush(start + std::chrono::milliseconds(3100)),
            "kestor: refused 1 more popup\n");
  // 50 ms after the line of the flush at 3100 ms, so all nine are held.
  for (int i = 0; i < 9; ++i) refusals.note("main", "no", start + std::chrono::milliseconds(3150));
  // 1900 ms after that line, a new refusal gets its own line, with its own window and reason, and
  // takes the nine held ones along.
  const auto later = refusals.note("popup-1", "again", start + std::chrono::seconds(5));
  ASSERT_TRUE(later);
  EXPECT_EQ(*later,
            "kestor: refused a popup asked by window popup-1: again (9 more refused before this "
            "one)\n");
}

}  // namespace
}  // namespace kestor
