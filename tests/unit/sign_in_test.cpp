// SPDX-License-Identifier: MIT
#include "shell/engine/sign_in.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestor {
namespace {

constexpr const char* panel_host = "panel.kestor.test";

SignInRequest request(bool refused, bool stored, const char* host = panel_host) {
  SignInRequest out;
  out.host = host;
  out.realm = "Panel";
  out.refused = refused;
  if (stored) out.stored_user = "ada";
  out.can_remember = true;
  return out;
}

TEST(SignInPolicy, StoredCredentialsGoOnceWithoutAskingThenTheUserIsAsked) {
  SignInPolicy policy(panel_host);
  EXPECT_EQ(policy.decide(request(false, false, "other.kestor.test")), SignInStep::engine_decides);
  EXPECT_EQ(policy.decide(request(false, true, "other.kestor.test")), SignInStep::engine_decides);
  EXPECT_EQ(policy.decide(request(false, false)), SignInStep::ask);
  // Stored credentials that were refused are never sent again unseen.
  EXPECT_EQ(policy.decide(request(true, true)), SignInStep::ask);
  EXPECT_EQ(policy.decide(request(false, true)), SignInStep::use_stored);
  EXPECT_EQ(policy.decide(request(false, true)), SignInStep::ask) << "a silent loop";
  SignInRequest other_realm = request(false, true);
  other_realm.realm = "Another";
  EXPECT_EQ(policy.decide(other_realm), SignInStep::use_stored);
}

TEST(SignInPolicy, TheQuestionAgainCarriesANote) {
  const auto first = SignInPolicy::question(request(false, true));
  EXPECT_EQ(first.text, "The panel at panel.kestor.test asks you to sign in to \u201cPanel\u201d.");
  EXPECT_EQ(first.note, "");
  EXPECT_EQ(first.user, "ada");
  EXPECT_TRUE(first.can_remember);
  const auto again = SignInPolicy::question(request(true, false));
  EXPECT_EQ(again.note, "The user name or password was not accepted. Try again.");
  EXPECT_EQ(again.user, "");
}

TEST(SignInPolicy, TheRealmIsShownEscapedAndCut) {
  auto hostile = request(false, false);
  hostile.realm = "Panel\u202E\n" + std::string(1000, 'x');
  EXPECT_EQ(SignInPolicy::question(hostile).text,
            "The panel at panel.kestor.test asks you to sign in to \u201cPanel\\u202E\\u000A" +
                std::string(256 - 18, 'x') + "\u2026\u201d.");
}

}  // namespace
}  // namespace kestor
