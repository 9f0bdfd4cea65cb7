// SPDX-License-Identifier: MIT
#include "base/rate_limiter.hpp"

namespace kestor {

// Shares the last line's time and the held count with flush(): a line restarts the interval and
// resets the count, a held occurrence only adds to it.
std::optional<std::uint64_t> RateLimiter::note(Clock::time_point now) {
  if (!due(now)) {
    ++m_held;
    return std::nullopt;
  }
  m_last = now;
  const auto held = m_held;
  m_held = 0;
  return held;
}

std::optional<std::uint64_t> RateLimiter::flush(Clock::time_point now) {
  if (m_held == 0 || !due(now)) return std::nullopt;
  m_last = now;
  const auto held = m_held;
  m_held = 0;
  return held;
}

}  // namespace kestor
