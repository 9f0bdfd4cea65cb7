// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestor {

// A notification's texts as the desktop gets them.
struct NotificationText {
  std::string title;
  std::string body;
};

// `text` (UTF-8) in at most `units` UTF-16 code units, the units
// JavaScript's `length` counts: whole when it fits, else what fits before a
// final "…" (U+2026), never half a character. Bytes that are not UTF-8 read
// as U+FFFD. Reads no further into `text` than the cut, so a text of
// megabytes costs what a short one does.
std::string cut_to_units(std::string_view text, std::size_t units);

// What a window's page may put on the desktop. A notification's title
// keeps at most 63 UTF-16 code units and its body 255: what a Windows
// notification holds, and the same on every system, so a panel sees one
// rule. A page may show at most 5 notifications in any 10 seconds: more
// than a user reads; the rest are dropped, and the count of those dropped
// gets one line on standard error once the page has sent none for a
// second (or 10 seconds after the first one dropped, while it goes on).
// UI thread only.
class NotificationLimits {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs a task after a delay, on the UI thread (Backend::dispatch_after).
  using RunAfter = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  static constexpr std::size_t title_units = 63;
  static constexpr std::size_t body_units = 255;
  static constexpr std::size_t burst = 5;
  static constexpr std::chrono::seconds period{10};
  static constexpr std::chrono::seconds quiet{1};

  NotificationLimits(std::string label, RunAfter run_after,
                     std::function<Clock::time_point()> now = Clock::now);
  // What was dropped and not told yet gets its line.
  ~NotificationLimits();
  NotificationLimits(const NotificationLimits&) = delete;
  NotificationLimits& operator=(const NotificationLimits&) = delete;

  // Whether the page's next notification may be shown; false: it is
  // dropped, and counted.
  bool admit();
  // A shown notification's texts, cut to the limits; one line on standard
  // error when something was cut.
  NotificationText cut(std::string_view title, std::string_view body) const;

 private:
  void report_later(Clock::time_point due);
  void report();
  void tell();

  std::string m_label;
  RunAfter m_run_after;
  std::function<Clock::time_point()> m_now;
  std::deque<Clock::time_point> m_shown;  // within the last period
  std::uint64_t m_dropped = 0;            // not told yet
  Clock::time_point m_first_drop;
  Clock::time_point m_last_drop;
  bool m_report_pending = false;
  // Gone with the object: a report that comes later does nothing.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace kestor
