// SPDX-License-Identifier: MIT
#include "shell/engine/close_policy.hpp"

#include <gtest/gtest.h>

#include "shell/engine/web_process.hpp"

namespace kestor {
namespace {

using namespace std::chrono_literals;
using Decision = ClosePolicy::Decision;
// Feeds made-up times and process states to the close policy, the crash recovery and the page
// memory limit, and checks what each decides. The policy keeps at most one pending request per
// window label, and the recovery keeps the time of its last reload. Time is passed in with the
// calls, so deadlines are tested to the millisecond without waiting. Most tests carry one object
// through a sequence, so each expectation depends on the calls before it.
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
    // A new policy for each row: the same label is used throughout, and a request left pending by
    // one row would make the next close at once.
    ClosePolicy policy;
    EXPECT_EQ(policy.request("main", t0, c.page_listens, c.state), c.decision)
        << c.page_listens << " " << static_cast<int>(c.state);
    EXPECT_EQ(policy.pending("main"), c.decision == Decision::ask_page);
  }
}

TEST(ClosePolicy, AnswersDeadlinesAndRepeats) {
  ClosePolicy policy;
  EXPECT_FALSE(policy.answer("main", true)) << "an answer with nothing pending closes nothing";

  ASSERT_EQ(policy.request("main", t0, true, responsive), Decision::ask_page);
  // Asked one second after "main", so the two labels have different deadlines and a shared one
  // would show.
  EXPECT_EQ(policy.request("other", t0 + 1s, true, responsive), Decision::ask_page);
  // The deadline itself counts as overdue: one millisecond before it is still in time, exactly
  // answer_timeout is not.
  EXPECT_FALSE(policy.overdue("main", t0 + ClosePolicy::answer_timeout - 1ms));
  EXPECT_TRUE(policy.overdue("main", t0 + ClosePolicy::answer_timeout));
  // "other" has waited one second less than answer_timeout here.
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
  // Closing on the repeat also drops the pending request, so no deadline is left behind for a
  // closed window.
  EXPECT_FALSE(policy.pending("other"));

  ASSERT_EQ(policy.request("main", t0 + 20s, true, responsive), Decision::ask_page);
  EXPECT_EQ(policy.request("main", t0 + 20s, true, WebProcessState::gone), Decision::close);

  ASSERT_EQ(policy.request("main", t0 + 30s, true, responsive), Decision::ask_page);
  // Without this the request at 40 s would count as a repeat of the one at 30 s and give close
  // instead of ask_page.
  policy.forget("main");
  EXPECT_FALSE(policy.overdue("main", t0 + 1h));
  EXPECT_EQ(policy.request("main", t0 + 40s, true, responsive), Decision::ask_page);
}

TEST(WebProcessRecovery, ReloadsOnceThenAsksWhileEndsComeSoonAfterAReload) {
  WebProcessRecovery recovery;
  using Action = WebProcessRecovery::Action;
  const auto window = WebProcessRecovery::crash_window;
  // No reload has happened yet, so the first end reloads and starts the window at t0.
  EXPECT_EQ(recovery.process_ended(t0), Action::reload);
  EXPECT_EQ(recovery.process_ended(t0 + window - 1ms), Action::ask_user);
  // Asking the user does not move the reload's time: still soon after it.
  EXPECT_EQ(recovery.process_ended(t0 + window - 1ms), Action::ask_user);
  // The window's end is outside it: exactly crash_window after the reload at t0 the page is
  // reloaded again, and the window now counts from here.
  EXPECT_EQ(recovery.process_ended(t0 + window), Action::reload);
  EXPECT_EQ(recovery.process_ended(t0 + window + 1s), Action::ask_user);
  // Two windows after the second reload, so it no longer counts as soon.
  EXPECT_EQ(recovery.process_ended(t0 + 3 * window), Action::reload);
}

TEST(WebProcessRecovery, AProcessOverItsMemoryLimitIsNeverReloadedByItself) {
  WebProcessRecovery recovery;
  using Action = WebProcessRecovery::Action;
  const auto window = WebProcessRecovery::crash_window;
  // However long the page takes to fill its memory again.
  EXPECT_EQ(recovery.process_ended(t0, WebProcessEnd::out_of_memory), Action::ask_user);
  // Ten windows later a plain crash would be reloaded; the reason for the end decides here, not
  // the time.
  EXPECT_EQ(recovery.process_ended(t0 + 10 * window, WebProcessEnd::out_of_memory),
            Action::ask_user);
  // A crash after it is still reloaded once.
  EXPECT_EQ(recovery.process_ended(t0 + 20 * window), Action::reload);
}

TEST(PageMemoryLimit, IsAQuarterOfTheMachineBetweenOneAndFourGiB) {
  // Made 64 bits wide before the shift, so that 64 * gib, which is 2^36, does not overflow.
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  struct Case {
    std::uint64_t physical, limit_mib;
  };
  // Physical memory is in bytes, the limit in MiB. 6 GiB gives 6144 / 4 = 1536; 2 GiB would give
  // 512 and is raised to 1024; 64 GiB would give 16384 and is lowered to 4096. Zero gets the lower
  // bound.
  const Case cases[] = {
      {0, 1024},       {2 * gib, 1024},  {4 * gib, 1024},  {6 * gib, 1536},
      {8 * gib, 2048}, {16 * gib, 4096}, {64 * gib, 4096}, {UINT64_MAX, 4096},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_memory_limit_mib(c.physical), c.limit_mib) << c.physical;
  EXPECT_EQ(out_of_memory_notice_text(2048),
            "The panel stopped working: its web content process went over its memory limit of "
            "2048 MiB.");
  EXPECT_EQ(out_of_memory_notice_text(std::nullopt),
            "The panel stopped working: its web content process ran out of memory.");
}

}  // namespace
}  // namespace kestor
