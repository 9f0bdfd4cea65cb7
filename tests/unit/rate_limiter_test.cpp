// SPDX-License-Identifier: MIT
#include "base/rate_limiter.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace kestor {
namespace {

using namespace std::chrono_literals;
using Time = RateLimiter::Clock::time_point;

struct Step {
  enum { note, flush } what;
  RateLimiter::Clock::duration at;  // since the start
  std::optional<std::uint64_t> expected;
};

TEST(RateLimiter, OneLinePerIntervalAndTheCountOfTheRest) {
  const Time start{100s};
  const std::vector<Step> steps = {
      {Step::flush, 0ms, std::nullopt},  // nothing held back yet
      {Step::note, 0ms, 0},              // the first gets its line at once
      {Step::note, 1ms, std::nullopt},
      {Step::note, 500ms, std::nullopt},
      {Step::note, 999ms, std::nullopt},
      {Step::flush, 999ms, std::nullopt},  // within the interval: still held
      {Step::note, 1000ms, 3},             // a line again, telling of the three
      {Step::note, 1500ms, std::nullopt},
      {Step::note, 1600ms, std::nullopt},
      {Step::flush, 2000ms, 2},  // the burst ended: its count gets a line
      {Step::flush, 9000ms, std::nullopt},
      {Step::note, 2500ms + 500ms, 0},  // a second after the count's line
  };
  RateLimiter limiter(1s);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const auto got =
        step.what == Step::note ? limiter.note(start + step.at) : limiter.flush(start + step.at);
    EXPECT_EQ(got, step.expected) << "step " << i;
  }
  EXPECT_FALSE(limiter.pending());
  limiter.note(start + 3100ms);
  EXPECT_TRUE(limiter.pending());
}

TEST(RateLimiter, AFloodGetsOneLinePerInterval) {
  RateLimiter limiter(1s);
  const Time start{};
  std::uint64_t lines = 0;
  std::uint64_t counted = 0;
  // 200,000 occurrences spread evenly over ten seconds.
  for (int i = 0; i < 200000; ++i) {
    if (const auto held = limiter.note(start + i * 50us)) {
      ++lines;
      counted += *held + 1;
    }
  }
  if (const auto held = limiter.flush(start + 11s)) {
    ++lines;
    counted += *held;
  }
  EXPECT_EQ(lines, 11u);
  EXPECT_EQ(counted, 200000u);
}

}  // namespace
}  // namespace kestor
