// SPDX-License-Identifier: MIT
#include "shell/engine/notification_limits.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kestor {
namespace {

using namespace std::chrono_literals;
using Clock = NotificationLimits::Clock;

// Checks how notification text is cut to a number of UTF-16 units and how a flood of notifications
// is held back and reported on stderr. A hand-moved clock and a list of delayed tasks stand in for
// real time, so the limiter's periods pass without waiting. Tests capture stderr around each step,
// because when a line appears matters as much as what it says.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(NotificationText, IsCutToItsUtf16UnitsWithAnEllipsis) {
  const std::string emoji = "\U0001F600";  // two UTF-16 units
  struct Case {
    std::string_view what;
    std::string text;
    std::size_t units;
    std::string expected;
  };
  // The ellipsis takes one of the units, so cut text keeps at most 62 of 63. With 61 letters, an
  // emoji would fill units 62 and 63 and leave no room, so it goes whole and the result has 62
  // units. Forty emoji keep 31 pairs, 62 units, plus the ellipsis. The text with invalid bytes is
  // built with its length, 7.
  const Case cases[] = {
      {"short", "Backup finished", 63, "Backup finished"},
      {"empty", "", 63, ""},
      {"exactly the limit", repeat("a", 63), 63, repeat("a", 63)},
      {"one over", repeat("a", 64), 63, repeat("a", 62) + "\u2026"},
      {"two-byte characters count one unit", repeat("\u00e9", 63), 63, repeat("\u00e9", 63)},
      {"a pair is never split", repeat("a", 61) + emoji + "b", 63, repeat("a", 61) + "\u2026"},
      {"a pair that fits", repeat("a", 60) + emoji + "b", 63, repeat("a", 60) + emoji + "b"},
      {"pairs alone", repeat(emoji, 40), 63, repeat(emoji, 31) + "\u2026"},
      {"bytes that are not UTF-8", std::string("a\xff\xc3z\xed\xa0\x80", 7), 63,
       "a\uFFFD\uFFFDz\uFFFD\uFFFD\uFFFD"},
      {"a body", repeat("word ", 100), 255, repeat("word ", 100).substr(0, 254) + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_to_units(c.text, c.units), c.expected) << c.what;
}

// A clock the test moves and the tasks NotificationLimits asked to run later.
struct Later {
  Clock::time_point now{100s};
  std::vector<std::pair<Clock::time_point, std::function<void()>>> tasks;

  // The callbacks hold `this`, so the `Later` must outlive the limits made from it and stay at the
  // same address.
  NotificationLimits limits(std::string label = "main") {
    return NotificationLimits(
        std::move(label),
        [this](std::chrono::milliseconds delay, std::function<void()> task) {
          tasks.emplace_back(now + delay, std::move(task));
        },
        [this] { return now; });
  }
  // Moves the clock to `to`, running what falls due on the way.
  void advance_to(Clock::time_point to) {
    for (;;) {
      // Searched afresh on each round, since a task that has just run may have added another that
      // is due before `to`.
      auto due = std::min_element(tasks.begin(), tasks.end(),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
      if (due == tasks.end() || due->first > to) break;
      // A task already overdue runs at the present time; the clock never goes back.
      now = std::max(now, due->first);
      auto task = std::move(due->second);
      // Erased before it runs: a task that schedules another changes `tasks`, which would
      // invalidate `due`.
      tasks.erase(due);
      task();
    }
    now = to;
  }
};

TEST(NotificationLimits, AFloodShowsTheBurstAndTellsTheDroppedCountOnce) {
  Later later;
  auto limits = later.limits();
  testing::internal::CaptureStderr();
  int shown = 0;
  // 10000 steps of 100 microseconds take the clock from 100 s to 101 s. Five calls are admitted
  // and 9995 dropped, with a single report waiting.
  for (int i = 0; i < 10000; ++i) {
    shown += limits.admit() ? 1 : 0;
    later.advance_to(later.now + 100us);  // all within one second
  }
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(later.tasks.size(), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  later.advance_to(later.now + 2s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestor: dropped 9995 notifications of window `main`: a page may show 5 in any 10 "
            "seconds\n");
  EXPECT_TRUE(later.tasks.empty());
  // Ten seconds after the burst the page may show again.
  later.advance_to(Clock::time_point{100s} + 10s);
  EXPECT_TRUE(limits.admit());
}

TEST(NotificationLimits, ASteadyFloodGetsALineEveryPeriodAndTheRestWhenTheObjectGoes) {
  Later later;
  // Capturing starts outside the inner block, so that lines written while `limits` is destroyed
  // are counted too.
  testing::internal::CaptureStderr();
  std::uint64_t shown = 0;
  {
    auto limits = later.limits();
    // One every 100 ms for 25 seconds: never a second's pause.
    for (int i = 0; i < 250; ++i) {
      shown += limits.admit() ? 1 : 0;
      later.advance_to(later.now + 100ms);
    }
  }
  const auto text = testing::internal::GetCapturedStderr();
  // 5 in each of the three periods the flood touched.
  EXPECT_EQ(shown, 15u);
  std::uint64_t told = 0;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("dropped ", at)) != std::string::npos; ++lines) {
    // Steps over the 8 characters of "dropped " to the number, where `stoull` stops at the first
    // non-digit.
    at += 8;
    told += std::stoull(text.substr(at));
  }
  EXPECT_EQ(lines, 3u) << text;
  EXPECT_EQ(told, 250u - shown) << text;
  // What was still to run does nothing once the object has gone.
  later.advance_to(later.now + 20s);
}

TEST(NotificationLimits, ACutNotificationGetsALine) {
  Later later;
  auto limits = later.limits();
  testing::internal::CaptureStderr();
  const auto whole = limits.cut("Backup finished", "All 3 volumes are saved.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(whole.title, "Backup finished");
  EXPECT_EQ(whole.body, "All 3 volumes are saved.");
  // 10 MiB of text, for both title and body.
  const std::string huge(10 << 20, 'x');
  testing::internal::CaptureStderr();
  const auto cut = limits.cut(huge, huge);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestor: a notification of window `main` was cut to the limits: its title to 63 "
            "UTF-16 code units, its body to 255 UTF-16 code units\n");
  EXPECT_EQ(cut.title, std::string(62, 'x') + "\u2026");
  EXPECT_EQ(cut.body, std::string(254, 'x') + "\u2026");
}

}  // namespace
}  // namespace kestor
