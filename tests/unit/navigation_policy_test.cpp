// SPDX-License-Identifier: MIT
#include "access/navigation_policy.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <boost/url/parse.hpp>

namespace kestor::access {
namespace {

constexpr const char* panel = "https://panel.kestor.test/panel";
// A sibling host under the same parent domain. Rows that use it check that sharing `kestor.test`
// does not make a site the panel.
constexpr const char* other = "https://other.kestor.test/";

using Frame = Navigation::Frame;
using Initiator = Navigation::Initiator;
using enum NavigationVerdict;

// One row of the table below. Rows are filled by position, and `target` and `shown` are both plain
// strings, so swapping them in a row compiles and silently tests something else.
struct NavigationCase {
  const char* what;
  const char* target;
  Frame frame;
  Initiator initiator;
  std::optional<std::string> initiator_url;
  const char* shown;
  bool gesture;
  NavigationVerdict verdict;
};

// The callable sees the address alone, not the frame, the initiator or the gesture. Whatever the
// rows expect to depend on those has to be decided by the policy itself.
NavigationPolicy make_policy() {
  // Stands in for the opener's default URL entries.
  return NavigationPolicy(OriginTest(boost::urls::parse_uri(panel).value(), {}),
                          [](std::string_view url) {
                            return url.starts_with("mailto:") || url.starts_with("tel:") ||
                                   url.starts_with("http://") || url.starts_with("https://");
                          });
}

// Runs each row through one policy and compares the verdict, then checks that a reason is given
// exactly when the verdict is a refusal.
TEST(NavigationPolicy, DecidesByFrameSchemeAndInitiator) {
  const NavigationCase cases[] = {
      // While the frame is unknown, only the scheme counts.
      {"a frame loads another site", "https://other.kestor.test/frame", Frame::unknown,
       Initiator::document, other, panel, false, allow},
      {"a blank frame",
       "about:blank",
       Frame::unknown,
       Initiator::document,
       {},
       panel,
       false,
       allow},
      {"a data frame",
       "data:text/html,x",
       Frame::unknown,
       Initiator::document,
       {},
       panel,
       false,
       allow},
      {"the panel's blob", "blob:https://panel.kestor.test/1b2c", Frame::unknown,
       Initiator::document, panel, panel, false, allow},
      {"smb", "smb://x/y", Frame::unknown, Initiator::document, {}, panel, true, refuse},
      {"ftp", "ftp://x/y", Frame::unknown, Initiator::document, {}, panel, true, refuse},
      {"a file",
       "file:///etc/passwd",
       Frame::unknown,
       Initiator::document,
       {},
       panel,
       true,
       refuse},
      {"not an address",
       "no scheme here",
       Frame::unknown,
       Initiator::document,
       {},
       panel,
       true,
       refuse},
      {"mail on a click",
       "mailto:a@example.test",
       Frame::unknown,
       Initiator::document,
       {},
       panel,
       true,
       open_externally},
      {"telephone on a click",
       "tel:+1-555-0100",
       Frame::unknown,
       Initiator::document,
       {},
       panel,
       true,
       open_externally},
      {"mail without a gesture",
       "mailto:a@example.test",
       Frame::unknown,
       Initiator::document,
       {},
       panel,
       false,
       refuse},
      {"upper-case scheme outside the entries",
       "MAILTO:a@example.test",
       Frame::unknown,
       Initiator::document,
       {},
       panel,
       true,
       refuse},

      // The top-level document: only pages.
      {"top blank", "about:blank", Frame::top, Initiator::document, panel, panel, true, refuse},
      {"top data", "data:text/html,x", Frame::top, Initiator::document, panel, panel, true, refuse},
      {"top blob of the panel", "blob:https://panel.kestor.test/1b2c", Frame::top,
       Initiator::document, panel, panel, false, allow},

      // Who started it.
      {"the panel leaves by a link", "https://example.test/", Frame::top, Initiator::document,
       "https://panel.kestor.test/", panel, true, allow},
      {"the panel moves within", "https://panel.kestor.test/next", Frame::top, Initiator::document,
       panel, panel, false, allow},
      {"another site's frame", "https://other.kestor.test/phish", Frame::top, Initiator::document,
       "https://other.kestor.test/frame", panel, true, refuse},
      {"another site's frame, back to the panel", "https://panel.kestor.test/panel?x", Frame::top,
       Initiator::document, other, panel, true, refuse},
      {"no referrer, to another site",
       "https://other.kestor.test/phish",
       Frame::top,
       Initiator::document,
       {},
       panel,
       true,
       refuse},
      {"no referrer, to the panel",
       "https://panel.kestor.test/next",
       Frame::top,
       Initiator::document,
       {},
       panel,
       false,
       allow},
      {"the shown site moves within", "https://other.kestor.test/b", Frame::top,
       Initiator::document, "https://other.kestor.test/a", "https://other.kestor.test/a", true,
       allow},
      {"a frame of a third site in the shown site", "https://evil.test/", Frame::top,
       Initiator::document, "https://evil.test/frame", "https://other.kestor.test/a", true, refuse},
      {"the shell's own load",
       "https://sso.example.test/login",
       Frame::top,
       Initiator::shell,
       {},
       panel,
       false,
       allow},
      {"back, forward or reload",
       "https://other.kestor.test/a",
       Frame::top,
       Initiator::history,
       {},
       panel,
       false,
       allow},
      {"a load starts, its initiator untold",
       "https://other.kestor.test/a",
       Frame::top,
       Initiator::untold,
       {},
       panel,
       false,
       allow},
      {"a blank load starts",
       "about:blank",
       Frame::top,
       Initiator::untold,
       {},
       panel,
       false,
       refuse},
      {"history does not show what cannot be shown",
       "about:blank",
       Frame::top,
       Initiator::history,
       {},
       panel,
       false,
       refuse},
  };
  const auto policy = make_policy();
  for (const auto& c : cases) {
    // The checks below do not stop the loop, so several rows can fail in one run. The trace adds
    // the row's name to each failure.
    SCOPED_TRACE(c.what);
    // Filled by position, in the same order as the row without its name and verdict. A change to
    // the order of the members of `Navigation` has to be repeated here and in the test below.
    const Navigation navigation{c.target,        c.frame, c.initiator,
                                c.initiator_url, c.shown, c.gesture};
    const auto decision = policy.decide(navigation);
    EXPECT_EQ(decision.verdict, c.verdict);
    // A refusal says why, for the log line.
    EXPECT_EQ(decision.reason.empty(), c.verdict != refuse);
  }
}

// The request matches the "mail on a click" row above, which opens externally. The only difference
// is the `{}` given in place of the callable, so the refusal comes from the missing entries.
TEST(NavigationPolicy, NothingGoesOutWithoutTheEntries) {
  const NavigationPolicy policy(OriginTest(boost::urls::parse_uri(panel).value(), {}), {});
  // The last value is the gesture. It is true so that the refusal cannot be put down to a missing
  // click.
  const Navigation mail{
      "mailto:a@example.test", Frame::unknown, Initiator::document, {}, panel, true};
  EXPECT_EQ(policy.decide(mail).verdict, refuse);
}

}  // namespace
}  // namespace kestor::access
