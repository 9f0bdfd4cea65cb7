// SPDX-License-Identifier: MIT
#include "shell/engine/close_policy.hpp"

#include <gtest/gtest.h>

#include "shell/engine/web_process.hpp"

namespace kestor {
namespace {

using namespace std::chrono_literals;
using Decision = ClosePolicy::Decision;
// Checks when a window may close and when an ended web process is reloaded. ClosePolicy keeps one
// pending request per window name: request may open it, and answer, a repeated request or forget
// ends it. WebProcessRecovery remembers only the time of its last reload. Both take the current
// time as an argument, so deadlines are tested without waiting.
constexpr auto responsive = WebProcessState::responsive;
const ClosePolicy::Clock::time_point t0{};

TEST(ClosePolicy, ASingleRequestIsTheListeningPagesToDecide) {
  const struct {
    bool page_listens;
    WebProcessState state;
    Decision decision;
  } cases[] = {
      {false, responsive, Decision::close},
      {true, responsive, Decision::ask_page},
      {true, WebProcessState::unresponsive, Decision::close},
      {true, WebProcessState::gone, Decision::close},
  };
  for (const auto& c : cases) {
    // A new policy for each row matters, since a request left pending by one row would make the
    // next one close at once.
    ClosePolicy policy;
    EXPECT_EQ(policy.request("main", t0, c.page_listens, c.state), c.decision)
        << c.page_listens << " " << static_cast<int>(c.state);
    // Only a question to the page leaves something pending; a direct close leaves no state behind.
    EXPECT_EQ(policy.pending("main"), c.decision == Decision::ask_page);
  }
}

TEST(ClosePolicy, AnswersDeadlinesAndRepeats) {
  ClosePolicy policy;
  EXPECT_FALSE(policy.answer("main", true)) << "an answer with nothing pending closes nothing";

  ASSERT_EQ(policy.request("main", t0, true, responsive), Decision::ask_page);
  EXPECT_EQ(policy.request("other", t0 + 1s, true, responsive), Decision::ask_page);
  // The deadline itself counts as overdue, one millisecond earlier does not. The other window was
  // asked a second later, so its own deadline has not come yet.
  EXPECT_FALSE(policy.overdue("main", t0 + ClosePolicy::answer_timeout - 1ms));
  EXPECT_TRUE(policy.overdue("main", t0 + ClosePolicy::answer_timeout));
  EXPECT_FALSE(policy.overdue("other", t0 + ClosePolicy::answer_timeout));

  // A veto in time keeps the window and clears the request.
  EXPECT_FALSE(policy.answer("main", false));
  EXPECT_FALSE(policy.pending("main"));
  EXPECT_FALSE(policy.overdue("main", t0 + 1h));

  // The next request is asked again; an allow closes.
  ASSERT_EQ(policy.request("main", t0 + 10s, true, responsive), Decision::ask_page);
  EXPECT_TRUE(policy.answer("main", true));
  EXPECT_FALSE(policy.answer("main", true)) << "a second answer to the same request";

  // A request while one is pending closes at once, whatever the page does.
  EXPECT_EQ(policy.request("other", t0 + 2s, true, responsive), Decision::close);
  EXPECT_FALSE(policy.pending("other"));

  ASSERT_EQ(policy.request("main", t0 + 20s, true, responsive), Decision::ask_page);
  // The forced close also clears the pending request, or the request at 30 seconds would close
  // instead of asking.
  EXPECT_EQ(policy.request("main", t0 + 20s, true, WebProcessState::gone), Decision::close);

  ASSERT_EQ(policy.request("main", t0 + 30s, true, responsive), Decision::ask_page);
  // Forgetting drops the request without an answer. No deadline remains, and the next request asks
  // the page again.
  policy.forget("main");
  EXPECT_FALSE(policy.overdue("main", t0 + 1h));
  EXPECT_EQ(policy.request("main", t0 + 40s, true, responsive), Decision::ask_page);
}

TEST(WebProcessRecovery, ReloadsOnceThenAsksWhileEndsComeSoonAfterAReload) {
  WebProcessRecovery recovery;
  using Action = WebProcessRecovery::Action;
  const auto window = WebProcessRecovery::crash_window;
  EXPECT_EQ(recovery.process_ended(t0), Action::reload);
  EXPECT_EQ(recovery.process_ended(t0 + window - 1ms), Action::ask_user);
  // Asking the user does not move the reload's time: still soon after it.
  EXPECT_EQ(recovery.process_ended(t0 + window - 1ms), Action::ask_user);
  // Exactly one window after the reload at t0 is late enough for another. Had the two questions
  // moved the stored time, only a millisecond would have passed here. This reload does move it, so
  // an end one second later asks again.
  EXPECT_EQ(recovery.process_ended(t0 + window), Action::reload);
  EXPECT_EQ(recovery.process_ended(t0 + window + 1s), Action::ask_user);
  EXPECT_EQ(recovery.process_ended(t0 + 3 * window), Action::reload);
}

}  // namespace
}  // namespace kestor
