// SPDX-License-Identifier: MIT
#include "shell/bridge/invoke.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestor {
namespace {

// Checks that a ReplySlot hands its callback at most one reply: the first wins even among racing
// threads, a slot destroyed unanswered sends a failure, and a discarded one sends nothing.
TEST(ReplySlot, DeliversOnlyTheFirstReplyAcrossThreads) {
  std::atomic<int> delivered{0};
  std::string value;
  {
    // value is a plain string written on whichever thread wins. That is sound only because the
    // callback runs once and the threads are joined before it is read.
    ReplySlot slot([&](ReplyKind, std::string json) {
      ++delivered;
      value = std::move(json);
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&slot, i] { slot.resolve_json(std::to_string(i)); });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(slot.spent());
  }
  // The slot is already destroyed here, so a second answer from its destructor would make this 2.
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_FALSE(value.empty());
}

TEST(ReplySlot, RejectEncodesTheTextAsAJsonString) {
  std::string got;
  ReplySlot slot([&](ReplyKind kind, std::string json) {
    EXPECT_EQ(kind, ReplyKind::failure);
    got = std::move(json);
  });
  slot.reject("a \"quoted\"\nline");
  EXPECT_EQ(got, R"("a \"quoted\"\nline")");
}

TEST(ReplySlot, UnusedSlotAnswersWithAFailureAndDiscardSendsNothing) {
  int calls = 0;
  ReplyKind kind = ReplyKind::success;
  {
    ReplySlot slot([&](ReplyKind k, std::string) { ++calls, kind = k; });
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(kind, ReplyKind::failure);
  {
    ReplySlot slot([&](ReplyKind, std::string) { ++calls; });
    slot.discard();
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kestor
