// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "shell/engine/load_failure.hpp"
#include "shell/engine/web_process.hpp"

namespace kestor {

class Backend;
class Window;

// The waits between automatic attempts to reach an unreachable page: they
// double from one second up to sixteen, then stay at thirty. A server that
// is restarting is back within the first few; one that is down for longer
// costs a request every half minute, which no server notices.
class RetrySchedule {
 public:
  static constexpr std::chrono::seconds first{1};
  static constexpr std::chrono::seconds steady{30};

  // The wait before the next attempt; each call is one more attempt.
  std::chrono::seconds next();
  void reset() { m_attempts = 0; }
  unsigned attempts() const { return m_attempts; }

 private:
  unsigned m_attempts = 0;
};

// Keeps the windows' pages going without the user's help. A page that
// cannot be fetched gets a native notice naming the cause and the address,
// counting down to the next attempt, with "Retry now"; the network coming
// back or the machine resuming retries at once, and the page arriving takes
// the notice away. A page whose process stops answering for `ask_after`
// gets a notice offering "Wait" (ask again after as long) or "Reload". The
// page itself is never touched. Its timers go through
// Backend::dispatch_after; UI thread only.
class PageRecovery {
 public:
  // How long a page's process may stay unresponsive before the user is
  // asked. Long enough for a page that is merely busy with a big table; a
  // user facing a frozen window for longer takes the program for hung.
  static constexpr std::chrono::seconds ask_after{10};

  static constexpr std::string_view unreachable_notice_id = "page-unreachable";
  static constexpr std::string_view unresponsive_notice_id = "page-unresponsive";

  explicit PageRecovery(Backend& backend) : m_backend(backend) {}
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  // The top-level page of `window` could not be fetched.
  void load_failed(Window& window, LoadFailure failure);
  // A page arrived in `window`: what was wrong with the last one is over.
  void page_committed(Window& window);
  // The network came back, or the machine resumed: every window waiting to
  // retry does so now.
  void connectivity_regained();
  // The engine's view of the process running the page of `window` changed.
  void process_state_changed(Window& window, WebProcessState state);
  void window_destroyed(std::string_view label);

  // Whether `label` waits to retry a failed load (for tests and the log).
  bool waiting(std::string_view label) const { return m_unreachable.contains(label); }

 private:
  struct Unreachable {
    LoadFailure failure;
    RetrySchedule schedule;
    std::chrono::seconds left{0};
    std::uint64_t generation = 0;
  };

  void show_unreachable(Window& window, const Unreachable& state);
  void tick(std::string label, std::uint64_t generation);
  void retry(std::string_view label);
  void check_hang(std::string label, std::uint64_t generation);
  void clear_hang(Window& window);

  Backend& m_backend;
  std::map<std::string, Unreachable, std::less<>> m_unreachable;
  // Per window, the count of hang checks started; a check that is no longer
  // the latest does nothing.
  std::map<std::string, std::uint64_t, std::less<>> m_hang_checks;
  std::uint64_t m_generation = 0;
};

}  // namespace kestor
