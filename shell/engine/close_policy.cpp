// SPDX-License-Identifier: MIT
#include "shell/engine/close_policy.hpp"

namespace kestor {

// Tracks, per window label, when a page was asked about closing. request() either starts that wait
// or closes at once and clears it; answer() and forget() end it, while overdue() only reports, so
// the caller must act on it. A new wait starts only when none is pending, so a start time is not
// overwritten.
ClosePolicy::Decision ClosePolicy::request(std::string_view label, Clock::time_point now,
                                           bool page_listens, WebProcessState state) {
  // A repeated request is the user insisting; a page that cannot run cannot
  // answer.
  if (!page_listens || state != WebProcessState::responsive || pending(label)) {
    forget(label);
    return Decision::close;
  }
  m_pending_since.emplace(std::string(label), now);
  return Decision::ask_page;
}

bool ClosePolicy::answer(std::string_view label, bool allow) {
  auto it = m_pending_since.find(label);
  // An answer that comes after the entry is gone closes nothing, even with `allow` set.
  if (it == m_pending_since.end()) return false;
  m_pending_since.erase(it);
  return allow;
}

bool ClosePolicy::overdue(std::string_view label, Clock::time_point now) const {
  auto it = m_pending_since.find(label);
  return it != m_pending_since.end() && now - it->second >= answer_timeout;
}

bool ClosePolicy::pending(std::string_view label) const {
  return m_pending_since.find(label) != m_pending_since.end();
}

void ClosePolicy::forget(std::string_view label) {
  if (auto it = m_pending_since.find(label); it != m_pending_since.end()) m_pending_since.erase(it);
}

}  // namespace kestor
