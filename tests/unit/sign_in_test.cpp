// SPDX-License-Identifier: MIT
#include "shell/engine/sign_in.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestor {
namespace {

// Exercises a sign-in policy, a queue of sign-in requests and the one-time reply behind each
// request, without an engine or a window. The helpers build requests and credentials. Dialogs
// stands in for the window: it keeps each question the queue asks together with its answer
// callback, and a test calls that callback later as the user would. The answer then travels
// through the queue to a RecordedReply, whose sent list is what the tests compare. All of it runs
// synchronously on one thread, so a call that answers one dialog may open the next before it
// returns.
constexpr const char* panel_host = "panel.kestor.test";

// The realm is the same in each result, so a test that needs two separate questions must change
// the realm or the host itself. Without stored, stored_user keeps its default.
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
  // For a host other than the policy's own, the step is left to the engine, with or without stored
  // credentials.
  EXPECT_EQ(policy.decide(request(false, false, "other.kestor.test")), SignInStep::engine_decides);
  EXPECT_EQ(policy.decide(request(false, true, "other.kestor.test")), SignInStep::engine_decides);
  EXPECT_EQ(policy.decide(request(false, false)), SignInStep::ask);
  // Stored credentials that were refused are never sent again unseen.
  EXPECT_EQ(policy.decide(request(true, true)), SignInStep::ask);
  // The refused request just before was answered with a question and did not use up the one silent
  // try, so the stored credentials may still go here. The checks share one policy and depend on
  // this order.
  EXPECT_EQ(policy.decide(request(false, true)), SignInStep::use_stored);
  EXPECT_EQ(policy.decide(request(false, true)), SignInStep::ask) << "a silent loop";
  // The silent try is remembered per realm: having used it for "Panel" does not spend it for
  // "Another" on the same host.
  SignInRequest other_realm = request(false, true);
  other_realm.realm = "Another";
  EXPECT_EQ(policy.decide(other_realm), SignInStep::use_stored);
}

TEST(SignInPolicy, TheQuestionAgainCarriesANote) {
  // The refused flag alone brings the note, and the stored user name fills in the user field. The
  // two requests here vary both, so each question shows one of them without the other.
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
  // The limit of 256 covers the realm as shown, not the sentence around it. "Panel" is 5
  // characters and the two escapes 6 each, 17 in all; 238 x's make 255, and the ellipsis is the
  // 256th.
  EXPECT_EQ(SignInPolicy::question(hostile).text,
            "The panel at panel.kestor.test asks you to sign in to \u201cPanel\\u202E\\u000A" +
                std::string(256 - 18, 'x') + "\u2026\u201d.");
}

// A request as a backend holds it: what was sent to it, once.
class RecordedReply final : public SignInReply {
 public:
  // Shared, so that a test can still read sent after the queue has finished with the request or is
  // gone.
  static std::shared_ptr<RecordedReply> make() { return std::make_shared<RecordedReply>(); }
  // What the request got: a user name, "(stored)" or "(refused)".
  std::vector<std::string> sent;
  // Runs while the answer is sent, as an engine that reports the next
  // request at once.
  std::function<void()> while_sending;

  void engine_gives_up() { given_up(); }

 private:
  // The entry is recorded before the hook runs, so a request added from within while_sending comes
  // after this answer in the record. A missing answer means a refusal.
  void send(std::optional<SignInAnswer> answer) override {
    sent.push_back(answer ? answer->user + ":" + answer->password : "(refused)");
    if (while_sending) while_sending();
  }
  void send_stored() override { sent.push_back("(stored)"); }
};

// The callbacks from dialog() hold a pointer to this object, so it must outlive the queue; the
// tests declare it first for that reason.
struct Dialogs {
  struct Shown {
    std::string text;
    std::function<void(std::optional<SignInAnswer>)> answer;
  };
  std::vector<Shown> shown;
  int open = 0;  // dialogs up: never more than one
  int closed = 0;
  bool answer_at_once = false;  // a window that is gone

  SignInQueue::Dialog dialog() {
    SignInQueue::Dialog out;
    out.ask = [this](SignInQuestion question,
                     std::function<void(std::optional<SignInAnswer>)> answer) {
      EXPECT_EQ(open, 0) << "a second dialog while one is up";
      // The answer comes from inside ask, before the queue gets control back. Neither open nor
      // shown changes, as no dialog ever came up.
      if (answer_at_once) {
        answer(std::nullopt);
        return;
      }
      ++open;
      shown.push_back({question.text, std::move(answer)});
    };
    // Each call is counted, even with no dialog up, so closed also reveals a needless close; open
    // stays at zero or above.
    out.close = [this] {
      ++closed;
      if (open > 0) --open;
    };
    return out;
  }
  // The user types into the dialog shown `index`-th.
  void type(std::size_t index, std::optional<SignInAnswer> answer) {
    // Must come before the answer: answering can make the queue ask for the next dialog in the
    // same call, and ask expects open to be 0 by then.
    if (open > 0) --open;
    shown.at(index).answer(std::move(answer));
  }
  std::string realm_of(std::size_t index) const {
    const auto& text = shown.at(index).text;
    // The opening quotation mark takes three bytes in UTF-8, so the realm starts 3 bytes after the
    // position found. The closing mark ends it, so this suits only realms without such marks.
    const auto start = text.find("\u201c") + 3;
    return text.substr(start, text.find("\u201d") - start);
  }
};

SignInRequest for_realm(const std::string& realm) {
  SignInRequest out = request(false, false);
  out.realm = realm;
  return out;
}

// The password is derived from the user name, so "ada" is recorded as "ada:pw-ada" and a mixed-up
// answer shows at once.
SignInAnswer credentials(const std::string& user) {
  return {user, "pw-" + user, false};
}

TEST(SignInQueue, OneDialogAtATimeEachAnswerToTheRequestItNamed) {
  Dialogs dialogs;
  SignInQueue queue(dialogs.dialog());
  std::vector<std::shared_ptr<RecordedReply>> replies;
  for (int i = 0; i < 10; ++i) {
    replies.push_back(RecordedReply::make());
    EXPECT_EQ(queue.add(for_realm("Realm " + std::to_string(i)), replies.back()),
              i == 0 ? SignInQueue::Added::asked : SignInQueue::Added::waiting);
  }
  ASSERT_EQ(dialogs.shown.size(), 1U);
  // The request whose dialog is up counts as waiting too: one shown and nine behind it make 10.
  EXPECT_EQ(queue.waiting(), 10U);

  for (std::size_t i = 0; i < 10; ++i) {
    ASSERT_EQ(dialogs.shown.size(), i + 1) << "the next dialog follows the answer";
    const std::string realm = "Realm " + std::to_string(i);
    EXPECT_EQ(dialogs.realm_of(i), realm) << "in the order the requests came";
    dialogs.type(i, credentials("user" + std::to_string(i)));
    // The dialog answered earlier cannot answer again, nor answer another.
    dialogs.shown.at(0).answer(credentials("late"));
  }
  for (std::size_t i = 0; i < 10; ++i) {
    const auto user = "user" + std::to_string(i);
    // The whole list is compared, so a late answer that got through would fail here as a second
    // entry, for the first request or for another.
    EXPECT_EQ(replies[i]->sent, std::vector<std::string>{user + ":pw-" + user}) << i;
  }
  EXPECT_EQ(queue.waiting(), 0U);
  EXPECT_EQ(dialogs.open, 0);
}

TEST(SignInQueue, ACancelledDialogRefusesOnlyItsRequestAndTheSameRealmSharesOneDialog) {
  Dialogs dialogs;
  SignInQueue queue(dialogs.dialog());
  const auto first = RecordedReply::make();
  const auto second = RecordedReply::make();
  const auto first_again = RecordedReply::make();
  queue.add(for_realm("A"), first);
  queue.add(for_realm("B"), second);
  // Same host and realm as the dialog that is up: no new dialog is queued, and one answer will
  // serve both requests.
  EXPECT_EQ(queue.add(for_realm("A"), first_again), SignInQueue::Added::joined);
  SignInRequest other_host = for_realm("A");
  other_host.host = "other.kestor.test";
  const auto elsewhere = RecordedReply::make();
  EXPECT_EQ(queue.add(other_host, elsewhere), SignInQueue::Added::waiting)
      << "the same realm of another host is another question";

  // One cancel refuses both requests for "A" on this host, then opens the dialog for "B" within
  // the same call. The request for "A" on the other host is untouched.
  dialogs.type(0, std::nullopt);
  EXPECT_EQ(first->sent, std::vector<std::string>{"(refused)"});
  EXPECT_EQ(first_again->sent, std::vector<std::string>{"(refused)"});
  EXPECT_TRUE(second->sent.empty());
  ASSERT_EQ(dialogs.shown.size(), 2U);
  EXPECT_EQ(dialogs.realm_of(1), "B");
  dialogs.type(1, credentials("bob"));
  EXPECT_EQ(second->sent, std::vector<std::string>{"bob:pw-bob"});
  EXPECT_TRUE(elsewhere->sent.empty());
  ASSERT_EQ(dialogs.shown.size(), 3U);
  EXPECT_NE(dialogs.shown[2].text.find("other.kestor.test"), std::string::npos);
}

TEST(SignInQueue, ARequestTheEngineGivesUpLeavesTheQueue) {
  Dialogs dialogs;
  SignInQueue queue(dialogs.dialog());
  const auto shown = RecordedReply::make();
  const auto next = RecordedReply::make();
  const auto last = RecordedReply::make();
  const auto joined = RecordedReply::make();
  queue.add(for_realm("Shown"), shown);
  queue.add(for_realm("Next"), next);
  queue.add(for_realm("Last"), last);
  queue.add(for_realm("Last"), joined);

  // One of two joined requests goes: the other still waits for its dialog.
  joined->engine_gives_up();
  // Four were added and one has gone. "Last" keeps its place through the request that first asked
  // for it.
  EXPECT_EQ(queue.waiting(), 3U);
  // A waiting one goes without a dialog ever.
  next->engine_gives_up();
  EXPECT_EQ(dialogs.shown.size(), 1U);
  EXPECT_EQ(dialogs.closed, 0);
  // The one whose dialog is up: its dialog closes, the next one opens.
  shown->engine_gives_up();
  EXPECT_EQ(dialogs.closed, 1);
  ASSERT_EQ(dialogs.shown.size(), 2U);
  // "Next" was ahead in the queue but has been given up, so its turn is skipped.
  EXPECT_EQ(dialogs.realm_of(1), "Last");
  // The closed dialog's answer goes nowhere.
  dialogs.shown[0].answer(credentials("stale"));
  EXPECT_TRUE(last->sent.empty());
  dialogs.type(1, credentials("carol"));
  EXPECT_EQ(last->sent, std::vector<std::string>{"carol:pw-carol"});
  // A request the engine gave up is sent nothing at all, not even a refusal.
  EXPECT_TRUE(shown->sent.empty());
  EXPECT_TRUE(next->sent.empty());
  EXPECT_TRUE(joined->sent.empty());
  EXPECT_FALSE(shown->waiting());
}

TEST(SignInQueue, AWindowThatClosesRefusesAllThatWait) {
  Dialogs dialogs;
  const auto up = RecordedReply::make();
  const auto behind = RecordedReply::make();
  const auto dropped = RecordedReply::make();
  {
    // The inner scope ends the queue's life while the replies and the dialogs live on, so the
    // checks after it see what the destructor sent.
    SignInQueue queue(dialogs.dialog());
    queue.add(for_realm("Up"), up);
    queue.add(for_realm("Behind"), behind);
    queue.close();
    EXPECT_EQ(dialogs.closed, 1);
    EXPECT_EQ(up->sent, std::vector<std::string>{"(refused)"});
    EXPECT_EQ(behind->sent, std::vector<std::string>{"(refused)"});
    // Closing refuses the waiting request directly; no dialog opens for "Behind" on the way.
    EXPECT_EQ(dialogs.shown.size(), 1U);
    // A queue dropped with a request waiting refuses it too.
    queue.add(for_realm("Dropped"), dropped);
  }
  EXPECT_EQ(dropped->sent, std::vector<std::string>{"(refused)"});
  // The dialogs' answers, late, do nothing.
  dialogs.shown[0].answer(credentials("late"));
  // The second dialog belongs to "Dropped", asked after close(). Both callbacks now run with the
  // queue already destroyed and must not reach into it.
  dialogs.shown[1].answer(credentials("late"));
  EXPECT_EQ(up->sent.size(), 1U);
  EXPECT_EQ(dropped->sent.size(), 1U);
}

TEST(SignInQueue, AtMostMaxWaitingThenRefusedAtOnce) {
  Dialogs dialogs;
  SignInQueue queue(dialogs.dialog());
  std::vector<std::shared_ptr<RecordedReply>> replies;
  for (std::size_t i = 0; i < 100; ++i) {
    replies.push_back(RecordedReply::make());
    const auto added = queue.add(for_realm("Realm " + std::to_string(i)), replies.back());
    // Requests are accepted for i from 0 to max_waiting - 1. The checks below index
    // replies[max_waiting], so the limit has to stay under the 100 requests made here.
    EXPECT_EQ(added == SignInQueue::Added::refused, i >= SignInQueue::max_waiting) << i;
  }
  EXPECT_EQ(queue.waiting(), SignInQueue::max_waiting);
  EXPECT_TRUE(replies[SignInQueue::max_waiting - 1]->sent.empty());
  EXPECT_EQ(replies[SignInQueue::max_waiting]->sent, std::vector<std::string>{"(refused)"});
  EXPECT_EQ(replies[99]->sent, std::vector<std::string>{"(refused)"});
  // Joining counts as waiting too.
  const auto joined = RecordedReply::make();
  // The dialog for "Realm 0" is up and could be shared, but the limit counts requests, not
  // dialogs.
  EXPECT_EQ(queue.add(for_realm("Realm 0"), joined), SignInQueue::Added::refused);
  // Room again once one is answered.
  dialogs.type(0, credentials("ada"));
  EXPECT_EQ(queue.add(for_realm("Realm 100"), RecordedReply::make()), SignInQueue::Added::waiting);
}

TEST(SignInQueue, AnswersThatBringTheNextRequestAtOnceKeepTheOrder) {
  Dialogs dialogs;
  SignInQueue queue(dialogs.dialog());
  const auto first = RecordedReply::make();
  const auto second = RecordedReply::make();
  const auto retry = RecordedReply::make();
  // The server turns the first answer down: the engine asks again while
  // the answer is being sent.
  first->while_sending = [&] {
    // This runs inside the queue's own handling of the answer to "A". The retry must become a new
    // entry at the end and not join the one being answered, or it would get the credentials just
    // turned down.
    SignInRequest again = for_realm("A");
    again.refused = true;
    queue.add(again, retry);
  };
  queue.add(for_realm("A"), first);
  queue.add(for_realm("B"), second);
  dialogs.type(0, credentials("ada"));
  ASSERT_EQ(dialogs.shown.size(), 2U);
  EXPECT_EQ(dialogs.realm_of(1), "B") << "the retry waits behind what came before it";
  dialogs.type(1, credentials("bob"));
  ASSERT_EQ(dialogs.shown.size(), 3U);
  EXPECT_EQ(dialogs.realm_of(2), "A");
  dialogs.type(2, credentials("ada2"));
  EXPECT_EQ(first->sent, std::vector<std::string>{"ada:pw-ada"});
  EXPECT_EQ(second->sent, std::vector<std::string>{"bob:pw-bob"});
  EXPECT_EQ(retry->sent, std::vector<std::string>{"ada2:pw-ada2"});

  // A window that is gone answers each dialog at once: each is refused.
  dialogs.answer_at_once = true;
  std::vector<std::shared_ptr<RecordedReply>> refused;
  for (int i = 0; i < 3; ++i) {
    refused.push_back(RecordedReply::make());
    queue.add(for_realm("Gone " + std::to_string(i)), refused.back());
  }
  for (const auto& reply : refused) EXPECT_EQ(reply->sent, std::vector<std::string>{"(refused)"});
  EXPECT_EQ(queue.waiting(), 0U);
}

TEST(SignInReply, AnsweredOnceAndNotAfterTheEngineGaveItUp) {
  const auto reply = RecordedReply::make();
  int given_up = 0;
  reply->on_given_up([&] { ++given_up; });
  // The first outcome wins: after the stored credentials have gone, neither an answer nor a
  // give-up has an effect, and the callback stays silent.
  reply->use_stored();
  reply->answer(credentials("ada"));
  reply->engine_gives_up();
  EXPECT_EQ(reply->sent, std::vector<std::string>{"(stored)"});
  EXPECT_EQ(given_up, 0);

  const auto abandoned = RecordedReply::make();
  abandoned->on_given_up([&] { ++given_up; });
  abandoned->engine_gives_up();
  // Giving up twice runs the callback once, and the answer after it sends nothing.
  abandoned->engine_gives_up();
  abandoned->answer(credentials("ada"));
  EXPECT_EQ(given_up, 1);
  EXPECT_TRUE(abandoned->sent.empty());
}

}  // namespace
}  // namespace kestor
