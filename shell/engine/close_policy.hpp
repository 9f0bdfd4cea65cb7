// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "shell/engine/web_process.hpp"

namespace kestor {

// Decides what a close request does. A page that listens for close requests
// may keep its window open, but the user always wins: a page that does not
// answer in time, a second request while one is pending, and any request
// while the page's process is unresponsive or gone close the window. Pure:
// the caller brings the clock, the timer and the engine state.
class ClosePolicy {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a listening page has to answer. Delivering the event and
  // emitting the reply take milliseconds; five seconds leave room for a page
  // that is merely busy, and are still short enough that a user who asked
  // to close does not take the program for hung (asking again closes at
  // once anyway).
  static constexpr std::chrono::milliseconds answer_timeout{5000};

  enum class Decision {
    close,     // destroy the window now
    ask_page,  // send the request to the page and wait for its answer
  };

  Decision request(std::string_view label, Clock::time_point now, bool page_listens,
                   WebProcessState state);
  // The page's answer to the pending request: true closes. An answer with no
  // request pending does nothing.
  bool answer(std::string_view label, bool allow);
  // Whether the request pending for `label` has gone unanswered for the
  // whole answer timeout.
  bool overdue(std::string_view label, Clock::time_point now) const;
  bool pending(std::string_view label) const;
  // The window is gone, or the page gave the decision back.
  void forget(std::string_view label);

 private:
  std::map<std::string, Clock::time_point, std::less<>> m_pending_since;
};

}  // namespace kestor
