// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>

namespace kestor {

// The state of the process that runs a window's page, as the engine reports it.
enum class WebProcessState {
  responsive,
  unresponsive,  // alive but not answering the engine
  gone,          // ended or crashed; no page runs until the next load
};

// What to do when a window's page process ends unexpectedly: reload the
// panel by itself once; if it ends again soon after that reload, the page
// is likely to keep crashing, so stop and let the user decide (a notice
// with a "Reload" button) instead of looping. Pure; the caller brings the
// clock. Header-only, as the engine module uses it.
class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // How soon after an automatic reload a second end counts as "again". A
  // panel load plus its first scripts take a few seconds; thirty seconds
  // catch a page that brings its process down while loading or right after,
  // while an end hours later (the system reclaiming memory, say) still gets
  // a quiet reload.
  static constexpr std::chrono::seconds crash_window{30};

  enum class Action { reload, ask_user };

  Action process_ended(Clock::time_point now) {
    if (m_last_reload && now - *m_last_reload < crash_window) return Action::ask_user;
    m_last_reload = now;
    return Action::reload;
  }

 private:
  std::optional<Clock::time_point> m_last_reload;
};

}  // namespace kestor
