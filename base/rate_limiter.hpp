// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestor {

// Lets at most one line through per interval for a thing that may happen very
// often, and counts the occurrences it holds back so that a later line can say
// how many there were. Pure: the caller supplies the time and writes the line.
// Not thread-safe; the dispatcher uses it on the UI thread only.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimiter(Clock::duration interval) : m_interval(interval) {}

  // One occurrence at `now`. Returns the number of occurrences held back
  // since the last line when this one gets a line, nothing when it is held
  // back (and counted).
  std::optional<std::uint64_t> note(Clock::time_point now);

  // Whether occurrences are held back and no line has told of them yet.
  bool pending() const { return m_held != 0; }

  // The number held back, once the interval since the last line has passed
  // (that count then gets a line of its own); nothing before that or when
  // none are held back.
  std::optional<std::uint64_t> flush(Clock::time_point now);

 private:
  bool due(Clock::time_point now) const { return !m_last || now - *m_last >= m_interval; }

  Clock::duration m_interval;
  std::optional<Clock::time_point> m_last;
  std::uint64_t m_held = 0;
};

}  // namespace kestor
