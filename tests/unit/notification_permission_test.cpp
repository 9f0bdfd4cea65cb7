// SPDX-License-Identifier: MIT
#include "shell/engine/notification_permission.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_system.hpp"

namespace kestor {
namespace {

constexpr const char* panel = "https://panel.kestor.test";
const std::filesystem::path store = "/profile/notification-permission";

// The objects below share one `system`, so an answer remembered by one can be read by the next.
TEST(NotificationPermission, OnlyThePanelIsAskedAndOnlyOnce) {
  testing::MemorySystem system;
  NotificationPermission permission(panel, store, system);
  struct Case {
    std::string origin;
    NotificationVerdict verdict;
  } const undecided[] = {
      {panel, NotificationVerdict::ask},
      {"https://other.kestor.test", NotificationVerdict::refuse},
      {"http://panel.kestor.test", NotificationVerdict::refuse},
      {"https://panel.kestor.test:8443", NotificationVerdict::refuse},
      {"", NotificationVerdict::refuse},
  };
  for (const auto& c : undecided) EXPECT_EQ(permission.decide(c.origin), c.verdict) << c.origin;

  permission.remember(true);
  EXPECT_EQ(permission.decide(panel), NotificationVerdict::grant);
  EXPECT_EQ(permission.decide("https://other.kestor.test"), NotificationVerdict::refuse);
  // Pins the stored form: origin, one space, the word, a newline. The parsing test below expects
  // text that strays from it to give no answer.
  EXPECT_EQ(system.files[store], "https://panel.kestor.test allow\n");

  // The next run reads the answer; a "no" is kept as well.
  NotificationPermission next(panel, store, system);
  // Compares an optional with `true`, so it fails both for a stored "no" and for no answer at all.
  EXPECT_EQ(next.remembered(), true);
  next.remember(false);
  EXPECT_EQ(NotificationPermission(panel, store, system).decide(panel), NotificationVerdict::deny);
  // Without a profile the answer lasts for the run only.
  NotificationPermission no_profile(panel, std::nullopt, system);
  // The store holds "deny" by now, so the grant below can only come from this object's own memory.
  no_profile.remember(true);
  EXPECT_EQ(no_profile.decide(panel), NotificationVerdict::grant);
}

TEST(NotificationPermission, AStoreThatIsNotTheUsersOrNotThePanelsAsksAgain) {
  struct Case {
    std::string text;
    // No value means undecided, which is not the same as a remembered "no".
    std::optional<bool> answer;
  } const cases[] = {
      {"https://panel.kestor.test allow\n", true},
      {"https://panel.kestor.test deny\n", false},
      {"https://panel.kestor.test allow", std::nullopt},
      {"https://other.kestor.test allow\n", std::nullopt},
      {"https://panel.kestor.test yes\n", std::nullopt},
      {"https://panel.kestor.test  allow\n", std::nullopt},
      {"allow\n", std::nullopt},
      {"", std::nullopt},
  };
  // Each text is checked twice: parsed directly, and read from the store by a new object.
  for (const auto& c : cases) {
    EXPECT_EQ(NotificationPermission::parse(c.text, panel), c.answer) << c.text;
    testing::MemorySystem system;
    system.files[store] = c.text;
    EXPECT_EQ(NotificationPermission(panel, store, system).remembered(), c.answer) << c.text;
  }
  testing::MemorySystem open_to_others;
  open_to_others.files[store] = "https://panel.kestor.test allow\n";
  // The text is a valid "allow", so being asked again can only come from the store being
  // unreadable.
  open_to_others.unreadable = store;
  EXPECT_EQ(NotificationPermission(panel, store, open_to_others).decide(panel),
            NotificationVerdict::ask);
}

}  // namespace
}  // namespace kestor
