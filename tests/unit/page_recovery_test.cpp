// SPDX-License-Identifier: MIT
#include "shell/engine/page_recovery.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"

namespace kestor {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeBackend;
using testing_support::FakeSystem;

// The tests drive page recovery by hand: a window double records notices, loads and restarts, and
// a fake backend queues timers that are fired in batches instead of waiting for real time. Each
// fixture test reports a failed load, an arrived page or a changed process state to the recovery
// object, fires the queued timers and then reads the window's records. Two plain tests before them
// pin the retry waits and the wording of the notice. One address serves as the window's own and as
// the one that fails, so recorded loads and restarts can be compared with it.
constexpr const char* panel = "https://panel.kestor.test/panel";

// A window that keeps its notices and the loads asked of it.
class NoticeWindow final : public Window {
 public:
  std::string_view label() const override { return "main"; }
  std::string url() const override { return panel; }
  void evaluate_script(std::string) override {}
  // Loads are only recorded, so a test has to report the outcome itself with load_failed or
  // page_committed.
  void load_url(std::string url) override { loads.push_back(std::move(url)); }
  std::string title() const override { return "Kestor"; }
  WindowFlags flags() const override { return {}; }
  WindowGeometry geometry() const override { return {}; }
  ColorScheme theme() const override { return ColorScheme::light; }
  void destroy() override {}
  // Showing an id again replaces the earlier notice. std::move is only a cast here, so notice.id
  // is still intact when the map copies it as the key; the contents move in the assignment that
  // follows.
  void show_notice(Notice notice) override { notices[notice.id] = std::move(notice); }
  void hide_notice(std::string_view id) override { notices.erase(std::string(id)); }
  WebProcessState web_process_state() const override { return state; }
  void restart_web_process(std::string url) override { restarts.push_back(std::move(url)); }

  // Null means the notice is not on show. The pointer leads into the map and dangles once
  // hide_notice erases the entry.
  const Notice* notice(std::string_view id) const {
    const auto it = notices.find(std::string(id));
    return it == notices.end() ? nullptr : &it->second;
  }
  // An empty result can mean no such notice or a notice without buttons.
  std::vector<std::string> labels(std::string_view id) const {
    std::vector<std::string> out;
    if (const auto* shown = notice(id))
      for (const auto& action : shown->actions) out.push_back(action.label);
    return out;
  }
  void press(std::string_view id, std::string_view label) {
    const auto* shown = notice(id);
    ASSERT_NE(shown, nullptr) << "no notice " << id;
    for (const auto& action : shown->actions)
      if (action.label == label) {
        auto run = action.on_activate;  // the action may replace the notice
        // The return right after this call matters as well: if the action replaced or hid the
        // notice, the loop's iterators into its actions are no longer valid.
        run();
        return;
      }
    FAIL() << "no button " << label;
  }

  std::map<std::string, Notice> notices;
  std::vector<std::string> loads;
  std::vector<std::string> restarts;
  // Set by the tests separately from the state they pass to process_state_changed, so both have to
  // be kept in step.
  WebProcessState state = WebProcessState::responsive;
};

class PageRecoveryTest : public ::testing::Test {
 protected:
  PageRecoveryTest() { backend.set_windows({&window}); }

  // Runs the timers that are due now, as the loop would, and returns the
  // delay they had been set with (all alike here).
  std::chrono::milliseconds run_timers() {
    // The queue is taken out before any task runs, because a task may set a new timer. That one
    // lands in the emptied queue and waits for the next call, so each call advances a countdown by
    // one step.
    auto due = std::move(backend.m_timers);
    // A moved-from container has an unspecified content, so it is emptied explicitly.
    backend.m_timers.clear();
    // Zero is returned when nothing was due, which makes a comparison with an expected delay fail.
    std::chrono::milliseconds delay{0};
    for (auto& timer : due) {
      delay = timer.delay;
      timer.task();
    }
    return delay;
  }
  // Without a notice the text is empty, so a search in it finds nothing and the expectation fails
  // without touching a null pointer.
  std::string unreachable_text() const {
    const auto* shown = window.notice(PageRecovery::unreachable_notice_id);
    return shown ? shown->text : "";
  }
  LoadFailure refused() const { return {panel, LoadFailureCause::refused, "Connection refused"}; }

  // The order matters: the backend is built on the system and the recovery on the backend, and
  // destruction runs the other way round, so the recovery goes first.
  FakeSystem system;
  FakeBackend backend{system};
  NoticeWindow window;
  PageRecovery recovery{backend};
};

TEST(RetrySchedule, DoublesUpToSixteenSecondsThenWaitsHalfAMinute) {
  RetrySchedule schedule;
  std::vector<long> waits;
  // Nine calls run past the cap: the fifth gives 16, the sixth gives 30 where doubling would give
  // 32, and the last three show that it stays there.
  for (int i = 0; i < 9; ++i) waits.push_back(schedule.next().count());
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30, 30}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), 1s);
}

TEST(LoadFailureText, NamesTheCauseTheAddressAndTheWait) {
  const struct {
    LoadFailureCause cause;
    const char* words;
  } cases[] = {
      {LoadFailureCause::name_not_found, "the server's name could not be found"},
      {LoadFailureCause::refused, "the server refused the connection"},
      {LoadFailureCause::timed_out, "the server did not answer in time"},
      {LoadFailureCause::reset, "the connection was cut off before the page arrived"},
      {LoadFailureCause::unreachable, "the network or the server cannot be reached"},
      {LoadFailureCause::tls_handshake, "a secure connection to the server could not be set up"},
      {LoadFailureCause::other, "the connection to the server failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cause_text(c.cause), c.words);
    EXPECT_EQ(unreachable_text({panel, c.cause, ""}, 4s),
              std::string("Cannot reach the panel at ") + panel + ": " + c.words +
                  ". Trying again in 4 seconds.");
  }
  // One second takes the singular, and a wait of zero drops the number altogether.
  EXPECT_EQ(unreachable_text({panel, LoadFailureCause::refused, ""}, 1s),
            std::string("Cannot reach the panel at ") + panel +
                ": the server refused the connection. Trying again in 1 second.");
  EXPECT_EQ(unreachable_text({panel, LoadFailureCause::refused, ""}, 0s),
            std::string("Cannot reach the panel at ") + panel +
                ": the server refused the connection. Trying again now\u2026");
  // An address cannot add lines of its own to the notice.
  EXPECT_EQ(unreachable_text({"https://a/\n\rb", LoadFailureCause::other, ""}, 2s).find('\n'),
            std::string::npos);
}

TEST_F(PageRecoveryTest, CountsDownRetriesWithGrowingWaitsAndClearsOnArrival) {
  recovery.load_failed(window, refused());
  EXPECT_EQ(window.labels(PageRecovery::unreachable_notice_id),
            std::vector<std::string>{"Retry now"});
  EXPECT_NE(unreachable_text().find("Trying again in 1 second."), std::string::npos);
  // A one-second wait has a single tick, and that tick both starts the load and changes the text.
  EXPECT_EQ(run_timers(), 1000ms);
  EXPECT_EQ(window.loads, std::vector<std::string>{panel});
  EXPECT_NE(unreachable_text().find("Trying again now"), std::string::npos);

  // Each further failure waits twice as long, counted down second by second.
  for (const int wait : {2, 4}) {
    const auto loads = window.loads.size();
    recovery.load_failed(window, refused());
    // For a wait of 4 the notice reads 4, 3, 2 and 1, with one timer run after each, and the load
    // comes only with the fourth run.
    for (int left = wait; left > 0; --left) {
      EXPECT_NE(unreachable_text().find("in " + std::to_string(left) + " second"),
                std::string::npos)
          << unreachable_text();
      EXPECT_EQ(window.loads.size(), loads);
      EXPECT_EQ(run_timers(), 1000ms);
    }
    EXPECT_EQ(window.loads.size(), loads + 1);
  }

  recovery.load_failed(window, refused());
  recovery.page_committed(window);
  EXPECT_EQ(window.notice(PageRecovery::unreachable_notice_id), nullptr);
  EXPECT_FALSE(recovery.waiting("main"));
  const auto loads = window.loads.size();
  // A timer left over from the cancelled countdown may still fire here; it must neither load the
  // page nor set another timer.
  run_timers();
  EXPECT_EQ(window.loads.size(), loads) << "a countdown outlived the page's arrival";
  EXPECT_TRUE(backend.m_timers.empty());
}

TEST_F(PageRecoveryTest, RetryNowAndRegainedConnectivityRetryAtOnceWithoutADoubleLoad) {
  // Four failures use up the waits of 1, 2, 4 and 8 seconds, each drained to its end, so the next
  // failure starts at 16.
  for (int i = 0; i < 4; ++i) {
    recovery.load_failed(window, refused());
    run_timers();
    while (!backend.m_timers.empty()) run_timers();
  }
  window.loads.clear();
  recovery.load_failed(window, refused());
  EXPECT_NE(unreachable_text().find("in 16 seconds"), std::string::npos) << unreachable_text();

  window.press(PageRecovery::unreachable_notice_id, "Retry now");
  EXPECT_EQ(window.loads, std::vector<std::string>{panel});
  while (!backend.m_timers.empty()) run_timers();
  EXPECT_EQ(window.loads.size(), 1u) << "the countdown went on after Retry now";

  recovery.load_failed(window, refused());
  // No timer has run since the failure, so the second load can only come from this call.
  recovery.connectivity_regained();
  EXPECT_EQ(window.loads.size(), 2u);
  // The network is back: the waits start over.
  recovery.load_failed(window, refused());
  EXPECT_NE(unreachable_text().find("in 1 second."), std::string::npos) << unreachable_text();

  recovery.page_committed(window);
  recovery.connectivity_regained();
  EXPECT_EQ(window.loads.size(), 2u) << "a window with its page was reloaded";
}

TEST_F(PageRecoveryTest, AHungPageIsOfferedWaitOrReloadAfterTenSeconds) {
  using Id = std::string_view;
  const Id hang = PageRecovery::unresponsive_notice_id;

  // Busy for a moment only: nobody is asked.
  window.state = WebProcessState::unresponsive;
  recovery.process_state_changed(window, window.state);
  window.state = WebProcessState::responsive;
  recovery.process_state_changed(window, window.state);
  // The timer set by the first report still fires, but finds the page responsive again and asks
  // nothing.
  EXPECT_EQ(run_timers(), PageRecovery::ask_after);
  EXPECT_EQ(window.notice(hang), nullptr);

  window.state = WebProcessState::unresponsive;
  recovery.process_state_changed(window, window.state);
  EXPECT_EQ(window.notice(hang), nullptr);
  EXPECT_EQ(run_timers(), PageRecovery::ask_after);
  EXPECT_EQ(window.labels(hang), (std::vector<std::string>{"Wait", "Reload"}));

  // Wait: the notice goes, and comes back if the page is still stuck.
  window.press(hang, "Wait");
  EXPECT_EQ(window.notice(hang), nullptr);
  // Pressing Wait sets a fresh timer with the full delay.
  EXPECT_EQ(run_timers(), PageRecovery::ask_after);
  ASSERT_NE(window.notice(hang), nullptr);

  window.press(hang, "Reload");
  EXPECT_EQ(window.notice(hang), nullptr);
  // Reload restarts the web process with the window's address; an ordinary load is not asked for.
  EXPECT_EQ(window.restarts, std::vector<std::string>{panel});
  EXPECT_TRUE(window.loads.empty());

  // The page answering again takes the notice away.
  recovery.process_state_changed(window, WebProcessState::unresponsive);
  // window.state has stayed unresponsive since the second hang, so it agrees with the state just
  // reported.
  run_timers();
  ASSERT_NE(window.notice(hang), nullptr);
  window.state = WebProcessState::responsive;
  recovery.process_state_changed(window, window.state);
  EXPECT_EQ(window.notice(hang), nullptr);
}

}  // namespace
}  // namespace kestor
