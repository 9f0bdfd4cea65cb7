// SPDX-License-Identifier: MIT
// The command bridge end to end on the native side: envelope, body, the
// dispatcher's order and every text the page can get back.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/families/builtin_families.hpp"
#include "tests/support/dispatcher.hpp"

namespace kestor {
namespace {

// Sends messages through a real dispatcher with the real command table and permissions, and
// compares the reply texts. The fixture's call() covers the ordinary case with one envelope line
// and a body, while tests of bytes bodies, broken envelopes and long messages build their
// InboundMessage by hand. Replies start with the success id or the failure id of the envelope,
// which ok() and err() put in front of the expected JSON. Most expectations are whole texts, so
// rewording an error breaks them.
constexpr std::string_view key = "0123456789abcdefghij";
constexpr std::string_view panel = "https://panel.kestor.test/panel";

struct Reply {
  std::string text;  // "<callback id> <json>"
};

class BridgeTest : public testing::Test {
 protected:
  BridgeTest()
      : m_permissions(make_permission_table()),
        m_dispatcher(testing_support::make_dispatcher(key, *m_permissions, m_facilities, panel)) {
    m_dispatcher.set_command_handler(&m_commands);
  }

  // Sends one call; returns the replies it produced (normally exactly one).
  std::vector<std::string> call(std::string_view command, std::string_view body,
                                std::string_view page = panel, std::string_view call_key = key,
                                std::string_view window = "main") {
    InboundMessage message;
    // Name and body are pasted in as they are, so a caller can send a JSON escape in the name or a
    // body that does not parse. The newline ends the envelope.
    message.text = R"({"k":")" + std::string(call_key) + R"(","c":")" + std::string(command) +
                   R"(","s":11,"e":22,"h":{}})" + "\n" + std::string(body);
    message.page_url = page;
    message.window_label = window;
    message.webview_label = window;
    auto replies = std::make_shared<std::vector<std::string>>();
    m_dispatcher.dispatch(std::move(message),
                          [replies](std::string text) { replies->push_back(std::move(text)); });
    // A copy taken as soon as dispatch returns: a reply given later would not be in it.
    return *replies;
  }

  // The dispatcher comes last because it is built from the permissions and the facility list, and
  // because it points to the command table, which must outlive it.
  std::unique_ptr<access::PermissionTable> m_permissions;
  // Stays empty, so a plugin command that passes the permission check finds no family to run it.
  FacilityList m_facilities;
  commands::CommandTable m_commands;
  Dispatcher m_dispatcher;
};

// 11 is the `s` id that call() sends, the one a success goes to.
std::string ok(std::string_view json) {
  return "11 " + std::string(json);
}
// 22 is the `e` id that call() sends, the one a failure goes to.
std::string err(std::string_view json) {
  return "22 " + std::string(json);
}

// Opens the JSON string without closing it; the text that a case appends brings the closing
// quotation mark.
constexpr std::string_view greet_error = R"("invalid args `name` for command `greet`: )";

TEST_F(BridgeTest, GreetAnswersEveryBodyWithItsExactText) {
  struct Case {
    std::string_view body;
    std::string expected;
  };
  // Names are echoed unchanged, control characters come back escaped, and extra keys are ignored.
  // Keys are case-sensitive, and a body that is empty or no object counts as one without the key.
  // 18446744073709551615 still fits an unsigned 64-bit integer; one more is reported as floating
  // point, though with its digits kept.
  const Case cases[] = {
      {R"({"name":"Ada"})", ok(R"("Hello, Ada! You've been greeted from C++!")")},
      {R"({"name":""})", ok(R"("Hello, ! You've been greeted from C++!")")},
      {R"({"name":"q\"b\\n\nl\u00e9 \ud83d\ude00"})",
       ok("\"Hello, q\\\"b\\\\n\\nlé 😀! You've been greeted from C++!\"")},
      {R"({"name":"  spaced  ","other":1,"Name":"x"})",
       ok(R"("Hello,   spaced  ! You've been greeted from C++!")")},
      {R"({"name":"\u0001\u001f"})", ok(R"("Hello, \u0001\u001f! You've been greeted from C++!")")},
      {R"({"Name":"Ada"})",
       err(std::string(greet_error) + R"(command greet missing required key name")")},
      {"", err(std::string(greet_error) + R"(command greet missing required key name")")},
      {R"({})", err(std::string(greet_error) + R"(command greet missing required key name")")},
      {R"(null)", err(std::string(greet_error) + R"(command greet missing required key name")")},
      {R"("name")", err(std::string(greet_error) + R"(command greet missing required key name")")},
      {R"(["Ada"])", err(std::string(greet_error) + R"(command greet missing required key name")")},
      {R"(7)", err(std::string(greet_error) + R"(command greet missing required key name")")},
      {R"({"name":null})",
       err(std::string(greet_error) + R"(invalid type: null, expected a borrowed string")")},
      {R"({"name":true})", err(std::string(greet_error) +
                               "invalid type: boolean `true`, expected a borrowed string\"")},
      {R"({"name":false})", err(std::string(greet_error) +
                                "invalid type: boolean `false`, expected a borrowed string\"")},
      {R"({"name":5})",
       err(std::string(greet_error) + "invalid type: integer `5`, expected a borrowed string\"")},
      {R"({"name":-5})",
       err(std::string(greet_error) + "invalid type: integer `-5`, expected a borrowed string\"")},
      {R"({"name":18446744073709551615})",
       err(std::string(greet_error) +
           "invalid type: integer `18446744073709551615`, expected a borrowed string\"")},
      {R"({"name":-9223372036854775808})",
       err(std::string(greet_error) +
           "invalid type: integer `-9223372036854775808`, expected a borrowed string\"")},
      {R"({"name":18446744073709551616})",
       err(std::string(greet_error) +
           "invalid type: floating point `18446744073709551616`, expected a borrowed string\"")},
      {R"({"name":1.5})", err(std::string(greet_error) +
                              "invalid type: floating point `1.5`, expected a borrowed string\"")},
      {R"({"name":0.1})", err(std::string(greet_error) +
                              "invalid type: floating point `0.1`, expected a borrowed string\"")},
      {R"({"name":1e300})",
       err(std::string(greet_error) +
           "invalid type: floating point `1e+300`, expected a borrowed string\"")},
      {R"({"name":[1]})",
       err(std::string(greet_error) + "invalid type: sequence, expected a borrowed string\"")},
      {R"({"name":{"a":1}})",
       err(std::string(greet_error) + "invalid type: map, expected a borrowed string\"")},
  };
  for (const auto& c : cases) {
    const auto replies = call("greet", c.body);
    // Asserted rather than expected, because the next line would read past the end if there were
    // no reply.
    ASSERT_EQ(replies.size(), 1u) << c.body;
    EXPECT_EQ(replies[0], c.expected) << c.body;
  }
}

TEST_F(BridgeTest, BytesPayloadGetsTheBytesText) {
  InboundMessage message;
  // "b":1 marks the body as bytes, sent as text with one character per byte: here U+0001 and
  // U+00FF, so two bytes from three bytes of UTF-8. Such a body has no keys, so greet cannot find
  // its name in it.
  message.text = std::string(R"({"k":")") + std::string(key) +
                 R"(","c":"greet","s":1,"e":2,"h":{},"b":1})" + "\n\x01\xc3\xbf";
  message.page_url = panel;
  message.window_label = message.webview_label = "main";
  std::vector<std::string> replies;
  m_dispatcher.dispatch(std::move(message), [&](std::string text) { replies.push_back(text); });
  ASSERT_EQ(replies.size(), 1u);
  // This envelope has 1 and 2 as its ids, so the failure goes to 2 and err() does not fit.
  EXPECT_EQ(replies[0], "2 " + std::string(greet_error) +
                            "command greet expected a value for key name but the IPC call used a "
                            "bytes payload\"");
}

TEST_F(BridgeTest, UnknownCommandsAreNotFoundWithTheirNameAsSent) {
  // A different case, a trailing space, an empty name, a shortened name and a longer one all miss:
  // the name has to match exactly.
  for (std::string_view name : {"Greet", "greet ", "", "gree", "greetx", "gr\\u00e9et"}) {
    const auto replies = call(name, "{}");
    ASSERT_EQ(replies.size(), 1u) << name;
    std::string sent(name);
    // The envelope carries the escape, and the reply quotes the decoded name.
    if (name == "gr\\u00e9et") sent = "gréet";
    EXPECT_EQ(replies[0], err("\"Command " + sent + " not found\"")) << name;
  }
}

TEST_F(BridgeTest, CallWithoutTheRunKeyIsDroppedWithoutAReply) {
  using namespace std::chrono_literals;
  // The dispatcher reads this variable through the clock below, so adding a second moves its time
  // on without waiting.
  RateLimiter::Clock::time_point now{};
  m_dispatcher.set_clock([&] { return now; });
  constexpr std::string_view line =
      "kestor: a message without the run key was dropped (a frame or foreign script)";
  testing::internal::CaptureStderr();
  // This key has the right length but the wrong text. The next two calls send an empty key and the
  // right key with one character too many, so a matching start is not enough.
  EXPECT_TRUE(call("greet", R"({"name":"x"})", panel, "wrong-key-wrong-key-").empty());
  EXPECT_TRUE(call("greet", R"({"name":"x"})", panel, "").empty());
  EXPECT_TRUE(call("greet", R"({"name":"x"})", panel, std::string(key) + "x").empty());
  // The line does not blame the page: the engine cannot say which frame
  // posted the message. Within a second, the later drops are only counted...
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(line) + "\n");

  // ...and the count gets its line with the next message once the second
  // has passed, whether that one carries the key or not.
  now += 1s;
  testing::internal::CaptureStderr();
  // The call with the key is answered as usual; it also brings out the line for the two drops
  // counted before.
  EXPECT_EQ(call("greet", R"({"name":"x"})").size(), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestor: 2 more messages without the run key were dropped (a frame or foreign "
            "script)\n");
  // That line used up the count, so the next drop gets a plain line again. The second is only
  // counted, and the third, a second later, gets a line that mentions the one before it.
  now += 1s;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(call("greet", R"({"name":"x"})", panel, "nope").empty());
  EXPECT_TRUE(call("greet", R"({"name":"x"})", panel, "nope").empty());
  now += 1s;
  EXPECT_TRUE(call("greet", R"({"name":"x"})", panel, "nope").empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(line) + "\n" + std::string(line) +
                "; 1 more were dropped before it without a line\n");
}

TEST_F(BridgeTest, MalformedEnvelopesAreDropped) {
  // The last text has the right key but neither `s` nor `e`, so it names no id that a reply could
  // go to.
  for (std::string_view text : {"", "{", "[]", R"({"k":1})", R"({"c":"greet"})",
                                "{\"k\":\"0123456789abcdefghij\",\"c\":\"greet\"}"}) {
    InboundMessage message;
    message.text = text;
    int replies = 0;
    // The output is captured to keep the test log quiet and is not compared. A capture has to be
    // ended before the next one starts, so the two calls stay paired inside the loop.
    testing::internal::CaptureStderr();
    m_dispatcher.dispatch(std::move(message), [&](std::string) { ++replies; });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(replies, 0) << text;
  }
}

TEST_F(BridgeTest, InvalidOrTooDeepBodiesAreRejectedClearly) {
  auto replies = call("greet", "{\"name\":");
  ASSERT_EQ(replies.size(), 1u);
  // Only the start is compared, which leaves the parser's own wording of the reason open.
  EXPECT_TRUE(replies[0].starts_with("22 \"Command greet has an invalid argument body: "))
      << replies[0];

  // One level more than allowed. The brackets are balanced, so depth is the one thing wrong with
  // this body.
  std::string deep(max_body_depth + 1, '[');
  deep.append(max_body_depth + 1, ']');
  replies = call("greet", deep);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], err("\"Command greet has an invalid argument body: nested deeper than " +
                            std::to_string(max_body_depth) + " levels\""));

  // The object around the arrays counts as a level too: max_body_depth - 1 arrays inside it reach
  // the limit exactly. The body is then parsed, and the error comes from greet, which wants a
  // string.
  std::string fits(max_body_depth - 1, '[');
  fits.append(max_body_depth - 1, ']');
  replies = call("greet", "{\"name\":" + fits + "}");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0],
            err(std::string(greet_error) + "invalid type: sequence, expected a borrowed string\""));
}

TEST_F(BridgeTest, RemotePagesAndOtherWindowsAreRefused) {
  const auto denied = [](std::string_view name) {
    return err("\"Command " + std::string(name) + " not allowed by ACL\"");
  };
  // Another host makes the page remote, and in the next call the scheme alone does, http instead
  // of https. Even greet is refused there.
  EXPECT_EQ(call("greet", R"({"name":"x"})", "https://other.kestor.test/panel")[0],
            denied("greet"));
  EXPECT_EQ(call("greet", R"({"name":"x"})", "http://panel.kestor.test/panel")[0], denied("greet"));
  EXPECT_EQ(call("plugin:window|title", "{}", "https://other.kestor.test/")[0],
            denied("plugin:window|title"));
  // Window labels are case-sensitive: "Main" has none of the grants of "main".
  EXPECT_EQ(call("plugin:window|title", "{}", panel, key, "Main")[0],
            denied("plugin:window|title"));
  // Being local and in the right window is not enough for a plugin command; this one has not been
  // granted.
  EXPECT_EQ(call("plugin:window|close", "{}")[0], denied("plugin:window|close"));
  // An unknown plugin gets the same refusal as a known one without a grant, so the reply does not
  // tell the page which plugins exist.
  EXPECT_EQ(call("plugin:nosuch|thing", "{}")[0], denied("plugin:nosuch|thing"));
  // A local greet is never checked, whatever the window.
  EXPECT_EQ(call("greet", R"({"name":"x"})", std::string(panel) + "?q#f", key, "other")[0],
            ok(R"("Hello, x! You've been greeted from C++!")"));
}

TEST_F(BridgeTest, GrantedCommandsOfAnUnregisteredFamilyAreNotFoundAsPlugins) {
  // These two are granted, so they pass the permission check and fail at the search for the
  // family. The text differs from the refusal, which shows that the check comes first.
  EXPECT_EQ(call("plugin:tray|new", "{}")[0], err(R"("plugin tray not found")"));
  EXPECT_EQ(call("plugin:window|title", "{}")[0], err(R"("plugin window not found")"));
}

TEST(BinaryString, DecodesCodePointsUpTo255AndRefusesTheRest) {
  // Empty input is a success with no bytes, not a refusal.
  EXPECT_EQ(decode_binary_string(""), Bytes{});
  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end. The six bytes are four characters: two of one byte, then U+0080 and U+00FF of two bytes
  // each.
  EXPECT_EQ(decode_binary_string(std::string_view("\x00\x7f\xc2\x80\xc3\xbf", 6)),
            (Bytes{0, 0x7f, 0x80, 0xff}));
  EXPECT_FALSE(decode_binary_string("\xc4\x80"));  // U+0100
  // The first byte of a two-byte character without its second. The next line is a complete
  // character, U+20AC, but above 255.
  EXPECT_FALSE(decode_binary_string("\xc3"));
  EXPECT_FALSE(decode_binary_string("\xe2\x82\xac"));
}

}  // namespace
}  // namespace kestor

namespace kestor {
namespace {

TEST_F(BridgeTest, KeyedCallWithAnUnreadableEnvelopeIsStillAnswered) {
  InboundMessage message;
  // A lone surrogate escape, which the JSON reader refuses, in the name.
  message.text =
      R"({"k":")" + std::string(key) + R"(","s":7,"e":8,"c":"greet\ud800","h":{}})" + "\n{}";
  message.page_url = panel;
  std::vector<std::string> replies;
  m_dispatcher.dispatch(std::move(message), [&](std::string text) { replies.push_back(text); });
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with("8 \"Command call could not be read: ")) << replies[0];

  // The same without the key stays unanswered.
  message = {};
  message.text = R"({"k":"nope","s":7,"e":8,"c":"greet\ud800"})";
  replies.clear();
  testing::internal::CaptureStderr();
  m_dispatcher.dispatch(std::move(message), [&](std::string text) { replies.push_back(text); });
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(replies.empty());
}

}  // namespace
}  // namespace kestor

namespace kestor {
namespace {

// `at_least` goes in front of the number when the size is a lower bound, known before the body has
// been read.
std::string body_limit_text(std::size_t size, std::string_view at_least = "") {
  return err("\"Command greet has a body of " + std::string(at_least) + std::to_string(size) +
             " bytes, over the limit of " + std::to_string(max_body_bytes) + " bytes\"");
}

TEST_F(BridgeTest, BodiesUpToTheLimitAreReadAndLargerOnesRefused) {
  // {"name":"..."}: 11 bytes around the name, which is made of `fill` and
  // then as many x as it takes.
  const auto body_of = [](std::size_t size, std::string_view fill) {
    std::string name;
    while (name.size() + fill.size() <= size - 11) name.append(fill);
    // A two-byte fill may leave one byte over, which an x takes. For a size of 16 and "é" the name
    // has five bytes: two é and one x.
    name.append(size - 11 - name.size(), 'x');
    return R"({"name":")" + name + R"("})";
  };
  // Exactly at the limit, so the body is read and greeted.
  auto replies = call("greet", body_of(max_body_bytes, "x"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with(R"(11 "Hello, xxx)")) << replies[0].substr(0, 40);

  // One byte more, also when the bytes are those of two-byte characters.
  for (std::string_view fill : {"x", "\xc3\xa9"}) {
    // With "é" the body has about half as many UTF-16 units as bytes, so a limit counted in units
    // would let it through.
    replies = call("greet", body_of(max_body_bytes + 1, fill));
    EXPECT_EQ(replies, std::vector{body_limit_text(max_body_bytes + 1)}) << fill;
  }

  // A bytes body counts its bytes, not the UTF-8 of its binary string: half
  // of these are U+00FF, two bytes of text each.
  std::string binary;
  // Half the characters take two bytes and half take one, so the text is one and a half times the
  // limit long while it stands for exactly max_body_bytes bytes.
  binary.reserve(max_body_bytes + max_body_bytes / 2 + 1);
  for (std::size_t i = 0; i < max_body_bytes / 2; ++i) binary.append("\xc3\xbf");
  binary.append(max_body_bytes / 2, 'a');
  // Without the extra byte the body passes the limit and greet complains about the bytes payload;
  // with it the size check refuses the body first.
  for (const std::size_t extra : {0, 1}) {
    InboundMessage message;
    message.text = R"({"k":")" + std::string(key) + R"(","s":11,"e":22,"c":"greet","h":{},"b":1})" +
                   "\n" + binary + std::string(extra, 'a');
    message.page_url = panel;
    replies.clear();
    m_dispatcher.dispatch(std::move(message), [&](std::string text) { replies.push_back(text); });
    // Both cases are failures, so the text tells them apart: greet's own error means that the body
    // got through.
    EXPECT_EQ(replies, std::vector{extra == 0 ? err(std::string(greet_error) +
                                                    "command greet expected a value for key name "
                                                    "but the IPC call used a bytes payload\"")
                                              : body_limit_text(max_body_bytes + 1)})
        << extra;
  }
}

// A channel that hands in only the lead of a long message.
struct LongMessage {
  std::string envelope;
  std::string body;
  // Counts how often the dispatcher asked for the rest of the message.
  int reads = 0;

  InboundMessage message() {
    InboundMessage message;
    auto whole = envelope + "\n" + body;
    // A message shorter than the lead would be handed over complete here, with read_whole still
    // set.
    message.text = whole.substr(0, message_lead_units);
    message.whole_units = utf16_length(whole);
    // The callback takes over the whole text, so this has to follow the two lines that still use
    // it. It also counts through `this`, so the LongMessage must stay where it is until dispatch
    // is done.
    message.read_whole = [this, whole = std::move(whole)] {
      ++reads;
      return whole;
    };
    message.page_url = panel;
    return message;
  }
};

TEST_F(BridgeTest, LongMessagesAreReadWholeOnlyWithTheKeyAndWithinTheLimit) {
  const auto envelope = [](std::string_view call_key, std::string_view headers = "{}") {
    return R"({"k":")" + std::string(call_key) + R"(","s":11,"e":22,"c":"greet","h":)" +
           std::string(headers) + "}";
  };
  const auto name_of = [](std::size_t count, std::string_view fill) {
    std::string name;
    name.reserve(count * fill.size());
    for (std::size_t i = 0; i < count; ++i) name.append(fill);
    return R"({"name":")" + name + R"("})";
  };
  const auto emoji = "\xf0\x9f\x98\x80";
  // The header value alone is as long as the lead, so the end of the envelope lies beyond it.
  const std::string long_headers = R"({"a":")" + std::string(message_lead_units, 'h') + R"("})";
  struct Case {
    std::string label;
    LongMessage input;
    std::string reply_start;  // empty: no reply
    int reads;
  };
  // A message without the key is dropped unread, however long it is. For the one over the limit
  // the unit count is enough: a unit takes at least one byte in UTF-8, so max_body_bytes + 11
  // units mean at least that many bytes. The same number of bytes in "é" is only max_body_bytes /
  // 2 + 11 units, so it has to be read before it can be refused.
  std::vector<Case> cases = {
      {"without the key", {envelope("nope"), name_of(max_body_bytes * 2, "x")}, "", 0},
      {"over the limit",
       {envelope(key), name_of(max_body_bytes, "x")},
       body_limit_text(max_body_bytes + 11, "at least "),
       0},
      // Within the limit in code units but not in bytes: read, then refused.
      {"over in bytes only",
       {envelope(key), name_of(max_body_bytes / 2, "\xc3\xa9")},
       body_limit_text(max_body_bytes + 11),
       1},
      {"within the limit",
       {envelope(key), name_of(message_lead_units, emoji)},
       "11 \"Hello, " + std::string(emoji),
       1},
      {"headers beyond the lead",
       {envelope(key, long_headers), "{}"},
       err("\"Command call could not be read: its command name and headers are longer than " +
           std::to_string(message_lead_units) + " characters\""),
       0},
  };
  // Not const, because dispatching raises the counter inside the case. The vector is complete by
  // now, so the address held by the callback stays valid.
  for (auto& c : cases) {
    std::vector<std::string> replies;
    testing::internal::CaptureStderr();
    m_dispatcher.dispatch(c.input.message(), [&](std::string text) { replies.push_back(text); });
    testing::internal::GetCapturedStderr();
    // No expected start means that the message must be dropped in silence, not merely that the
    // text is left unchecked.
    if (c.reply_start.empty()) {
      EXPECT_TRUE(replies.empty()) << c.label;
    } else {
      ASSERT_EQ(replies.size(), 1u) << c.label;
      // Just the start is compared, and 200 characters are printed at most, because a reply can
      // repeat a very long name.
      EXPECT_TRUE(replies[0].starts_with(c.reply_start))
          << c.label << ": " << replies[0].substr(0, 200);
    }
    // Shows that the refusals with 0 were decided from the lead and the length alone, which the
    // reply text by itself would not prove.
    EXPECT_EQ(c.input.reads, c.reads) << c.label;
  }
}

TEST(LoneSurrogates, EscapesOfLoneSurrogatesBecomeReplacementCharacters) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["a\uDC00b"])", R"(["a\ufffdb"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},  // a pair stays
      {R"(["\ud800\ud83d\ude00\udc00"])", R"(["\ufffd\ud83d\ude00\ufffd"])"},
      {R"(["\ud800\n"])", R"(["\ufffd\n"])"},
      {R"(["\\ud800"])", R"(["\\ud800"])"},    // an escaped backslash, then text
      {R"(["\"\ud800"])", R"(["\"\ufffd"])"},  // an escaped quotation mark
      {R"({"\udbff":"\u00e9\u0041"})", R"({"\ufffd":"\u00e9\u0041"})"},  // names too
      {R"(["\ud80"])", R"(["\ud80"])"},  // malformed: left to the reader
      {R"(["\ud800)", R"(["\ufffd)"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(replace_lone_surrogate_escapes(input), expected) << input;
}

TEST_F(BridgeTest, LoneSurrogatesInArgumentsReachTheCommandAsReplacementCharacters) {
  // U+FFFD in UTF-8, as the command's reply contains it.
  const std::string replacement = "\xef\xbf\xbd";
  // "b" stands between the two halves, so they do not form a pair and are replaced one by one.
  EXPECT_EQ(call("greet", R"({"name":"a\ud800b\udc00"})"),
            std::vector{ok("\"Hello, a" + replacement + "b" + replacement +
                           "! You've been greeted from C++!\"")});
  // The lone surrogate is in the name of a key that greet does not use. It must not make the whole
  // body unreadable, and the proper pair in the value still becomes one emoji.
  EXPECT_EQ(call("greet", R"({"n\udfffme":"x","name":"\ud83d\ude00"})"),
            std::vector{ok("\"Hello, \xf0\x9f\x98\x80! You've been greeted from C++!\"")});
  // Still an error when something else is wrong as well.
  const auto replies = call("greet", R"({"name":"\ud800)");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with("22 \"Command greet has an invalid argument body: "))
      << replies[0];
}

}  // namespace
}  // namespace kestor
