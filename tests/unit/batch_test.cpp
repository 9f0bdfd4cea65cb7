// SPDX-License-Identifier: MIT
// Batches of calls on the native side: cutting them at their lengths, each
// call through the dispatcher's checks in order, the replies back together,
// and malformed batches answered without running anything.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/bridge/batch.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/families/builtin_families.hpp"
#include "tests/support/dispatcher.hpp"

namespace kestor {
namespace {

// Writes batch texts by hand and sends them through a real dispatcher whose command handler is a
// recorder. call() makes one keyed envelope with its body, batch() joins such calls behind a line
// with the key and their lengths, and send() collects what the responder is given. A reply line
// starts with an id: the call's `s` on success and its `e` on failure. call() sets `e` to `s` + 1,
// so 10 marks a success of call 10 and 11 its failure. The fixture and the texts must use the same
// key, or the messages are dropped.
constexpr std::string_view key = "0123456789abcdefghij";
constexpr std::string_view panel = "https://panel.kestor.test/panel";

// Answers each command with its name, except "hold", whose reply slot it
// keeps for the test to answer later; records what ran.
class RecordingCommands final : public CommandHandler {
 public:
  // Claims whatever name it gets, so no "not found" reply comes from here and `ran` shows exactly
  // which calls passed the dispatcher's checks, in order.
  bool handle(CommandRequest& request) override {
    ran.push_back(request.command);
    if (request.command == "hold") {
      held.push_back(request.reply);
    } else {
      request.reply->resolve(boost::json::string(request.command));
    }
    return true;
  }
  std::vector<std::string> ran;
  std::vector<std::shared_ptr<ReplySlot>> held;
};

// The name and body are pasted in unescaped, so a test can pass a broken body. The newline between
// envelope and body is part of the call and counts towards its length.
std::string call(std::string_view command, unsigned id, std::string_view body = "{}",
                 std::string_view call_key = key) {
  return R"({"k":")" + std::string(call_key) + R"(","s":)" + std::to_string(id) + R"(,"e":)" +
         std::to_string(id + 1) + R"(,"c":")" + std::string(command) + R"(","h":{}})" + "\n" +
         std::string(body);
}

// `adjust` falsifies the stated lengths without touching the text: {0, -1} leaves the first right
// and makes the second one unit short. Calls without an entry keep their true length.
std::string batch(const std::vector<std::string>& calls, std::vector<long> adjust = {}) {
  std::string lengths;
  std::string text;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Lengths are in UTF-16 units, as the batch format wants, not in bytes. The signed type lets a
    // negative adjustment work.
    const long units =
        static_cast<long>(utf16_length(calls[i])) + (i < adjust.size() ? adjust[i] : 0);
    lengths += (i == 0 ? "" : ",") + std::to_string(units);
    text += calls[i];
  }
  return R"({"k":")" + std::string(key) + R"(","n":[)" + lengths + "]}\n" + text;
}

class BatchTest : public testing::Test {
 protected:
  BatchTest()
      : m_permissions(make_permission_table()),
        m_dispatcher(testing_support::make_dispatcher(key, *m_permissions, m_facilities, panel)) {
    m_dispatcher.set_command_handler(&m_commands);
  }

  // Every text the message's responder was given.
  std::shared_ptr<std::vector<std::string>> send(InboundMessage message) {
    message.page_url = panel;
    message.window_label = message.webview_label = "main";
    // Shared with the responder, because replies to held calls arrive after send() has returned.
    auto replies = std::make_shared<std::vector<std::string>>();
    m_dispatcher.dispatch(std::move(message),
                          [replies](std::string text) { replies->push_back(std::move(text)); });
    return replies;
  }
  std::shared_ptr<std::vector<std::string>> send(std::string text) {
    InboundMessage message;
    message.text = std::move(text);
    return send(std::move(message));
  }

  // The dispatcher is declared last because its constructor uses the permissions and facilities.
  // It is also destroyed first, while the command handler it points to still exists.
  std::unique_ptr<access::PermissionTable> m_permissions;
  FacilityList m_facilities;
  RecordingCommands m_commands;
  Dispatcher m_dispatcher;
};

TEST(BatchSplit, CutsAtUtf16LengthsAndRefusesWhatDoesNotAddUp) {
  // "é" is one unit in two bytes, "😀" two units in four bytes.
  const std::string text = "ab\xC3\xA9\xF0\x9F\x98\x80z";
  struct Case {
    std::vector<std::size_t> lengths;
    std::vector<std::string> calls;
    bool ok;
  };
  // The text has six units in nine bytes. {2, 1, 2, 1} adds up to six and cuts cleanly; {3, 1, 2}
  // would cut between the two units of the emoji, so the split fails and the rest becomes one last
  // piece. Text beyond the last length is not returned, and a length with no text left adds no
  // piece.
  const Case cases[] = {
      {{2, 1, 2, 1}, {"ab", "\xC3\xA9", "\xF0\x9F\x98\x80", "z"}, true},
      {{3, 3}, {"ab\xC3\xA9", "\xF0\x9F\x98\x80z"}, true},
      {{3, 1, 2}, {"ab\xC3\xA9", "\xF0\x9F\x98\x80z"}, false},  // ends inside the pair
      {{2, 2}, {"ab", "\xC3\xA9\xF0\x9F\x98\x80z"}, false},     // ends inside the pair
      {{2, 1}, {"ab", "\xC3\xA9"}, false},                      // text left over
      {{6, 1}, {"ab\xC3\xA9\xF0\x9F\x98\x80z"}, false},         // lengths left over
      {{9}, {"ab\xC3\xA9\xF0\x9F\x98\x80z"}, false},            // longer than the text
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> calls;
    const auto result = split_batch(text, c.lengths, calls);
    EXPECT_EQ(result.ok(), c.ok) << c.lengths.size() << " lengths, first " << c.lengths[0];
    // The pieces are views into `text`, so they are copied to strings for the comparison.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.end()), c.calls);
  }
}

TEST_F(BatchTest, CallsRunOneAtATimeInOrderAndTheirRepliesTravelAsOneText) {
  const auto replies = send(batch({
      call("first", 10),
      call("plugin:nope|x", 20),
      call("second", 30, "{\"a\":"),         // its body does not parse
      call("third", 40, "{}", "wrong-key"),  // dropped, as it would be alone
      R"({"k":")" + std::string(key) + R"(","s":50,"e":51,"c":7})" + "\n",  // unreadable
      call("fourth\xC3\xA9", 60, "{\"x\":\"\xF0\x9F\x98\x80\"}"),
  }));
  // Two of the six calls reach the handler. The others stop earlier, and a refused call does not
  // keep later ones from running.
  EXPECT_EQ(m_commands.ran, (std::vector<std::string>{"first", "fourth\xC3\xA9"}));
  ASSERT_EQ(replies->size(), 1u);
  // Five lines for six calls, since the one with the wrong key leaves no trace. Lines are joined
  // by a newline, with none after the last.
  EXPECT_EQ((*replies)[0],
            "10 \"first\"\n"
            "21 \"Command plugin:nope|x not allowed by ACL\"\n"
            "31 \"Command second has an invalid argument body: incomplete JSON\"\n"
            "51 \"Command call could not be read: malformed envelope: no command\"\n"
            "60 \"fourth\xC3\xA9\"");
}

TEST_F(BatchTest, RepliesWaitForTheLastCallOfTheBatch) {
  const auto replies = send(batch({call("hold", 10), call("quick", 20), call("hold", 30)}));
  // "quick" has been answered by now, but its reply is kept back while the two held calls are
  // open.
  EXPECT_TRUE(replies->empty());
  ASSERT_EQ(m_commands.held.size(), 2u);
  // held[1] is call 30, as "quick" was not held. Its answer is still not the last one needed,
  // because call 10 is open.
  m_commands.held[1]->resolve(boost::json::string("late"));
  EXPECT_TRUE(replies->empty());
  m_commands.held[0].reset();  // ends without a reply: answered with a failure
  m_commands.held[1].reset();
  ASSERT_EQ(replies->size(), 1u);
  // Replies stand in the order they were given, not in the order of the calls: 20 at once, 30
  // next, and 11 when the slot of call 10 was released. Releasing the answered slot of call 30
  // added nothing.
  EXPECT_EQ((*replies)[0], "20 \"quick\"\n30 \"late\"\n11 \"command ended without a reply\"");
}

TEST_F(BatchTest, MalformedBatchesRunNothingAndAnswerEveryCallTheyCanTellApart) {
  const auto a = call("a", 10);
  const auto b = call("b", 20);
  const std::string unreadable = "21 \"Command call could not be read: malformed batch: ";
  struct Case {
    std::string text;
    std::vector<std::string> replies;
  };
  // In the third case the first length takes three units of b as well, so the second piece starts
  // inside b's envelope and only a can be answered. The cases after it have lengths that are not a
  // list, an empty list, a zero, a number written as 1e3, a cut-off first line and a foreign key,
  // and get no reply.
  const Case cases[] = {
      {batch({a, b}, {0, -1}),
       {"11 \"Command call could not be read: malformed batch: the batch is longer than its "
        "lengths\"\n" +
        unreadable + "the batch is longer than its lengths\""}},
      {batch({a, b}, {0, 1}),
       {"11 \"Command call could not be read: malformed batch: a call's length in the batch "
        "does not match its text\"\n" +
        unreadable + "a call's length in the batch does not match its text\""}},
      {batch({a, b}, {3, 0}),
       {"11 \"Command call could not be read: malformed batch: a call's length in the batch "
        "does not match its text\""}},
      {R"({"k":")" + std::string(key) + R"(","n":"2"})" + "\n" + a, {}},
      {R"({"k":")" + std::string(key) + R"(","n":[]})" + "\n" + a, {}},
      {R"({"k":")" + std::string(key) + R"(","n":[0]})" + "\n" + a, {}},
      {R"({"k":")" + std::string(key) + R"(","n":[1e3]})" + "\n" + a, {}},
      {R"({"k":")" + std::string(key) + R"(","n":[3)", {}},
      {R"({"k":"other-key","n":[)" + std::to_string(a.size()) + "]}\n" + a, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*send(c.text), c.replies) << c.text;
    // The record is not cleared between cases, so a command run by an earlier case would also be
    // caught.
    EXPECT_TRUE(m_commands.ran.empty()) << c.text;
  }
}

TEST_F(BatchTest, ABatchOverItsLimitIsNotReadAndItsLeadingCallsAreAnswered) {
  InboundMessage message;
  // Plays the lead of a longer message: the second length claims 1000 units more than are present,
  // but both envelopes can be read, so both calls can be answered.
  message.text =
      batch({call("a", 10), call("b", 20, "{\"long\":\"" + std::string(100, 'x'))}, {0, 1000});
  // One unit over is enough to refuse the batch from its size, without calling read_whole.
  message.whole_units = max_batch_units + 1;
  bool read = false;
  message.read_whole = [&read] {
    read = true;
    return std::string();
  };
  const auto replies = send(std::move(message));
  EXPECT_FALSE(read);
  EXPECT_TRUE(m_commands.ran.empty());
  // The number is written out, so a change of max_batch_units fails here. The text ends with the
  // closing quotation mark of the JSON string.
  const std::string why = "malformed batch: it is longer than 2097152 characters\"";
  EXPECT_EQ(*replies, (std::vector<std::string>{"11 \"Command call could not be read: " + why +
                                                "\n21 \"Command call could not be read: " + why}));
}

}  // namespace
}  // namespace kestor
