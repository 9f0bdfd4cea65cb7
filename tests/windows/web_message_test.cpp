// SPDX-License-Identifier: MIT
// Reading a bridge call from the JSON text WebView2 hands over for a posted
// string (shell/win32/web_message.cpp).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/web_message.hpp"

namespace kestor::win32 {
namespace {

// Reads `json` as the glue does, the text owned by the message.
bool read(const std::wstring& json, InboundMessage& message) {
  auto owner = std::make_shared<std::wstring>(json);
  return read_web_message(owner, *owner, message);
}

TEST(WebMessage, ShortCallsAreReadWholeAsUtf8) {
  struct Case {
    const char* what;
    std::wstring json;
    std::string text;
  };
  const Case cases[] = {
      {"plain", LR"("{\"k\":\"key\"}\n{\"name\":\"Ada\"}")", "{\"k\":\"key\"}\n{\"name\":\"Ada\"}"},
      {"every escape", LR"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      // A bytes body: one character per byte, NUL included.
      {"bytes",
       LR"("\u0000\u0001A\u007f)"
       L"\u0080\u00ff\"",
       std::string("\0\1A\x7f\xc2\x80\xc3\xbf", 8)},
      {"escaped bytes in upper case", LR"("\u00E9\u00FF")", "\xc3\xa9\xc3\xbf"},
      {"raw text beyond ASCII", L"\"\u00e9\u20ac\U0001F600\"",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"an escaped surrogate pair", LR"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"a lone high surrogate", LR"("a\ud83db")",
       "a\xef\xbf\xbd"
       "b"},
      {"a lone low surrogate", LR"("\ude00")", "\xef\xbf\xbd"},
      {"a high surrogate at the end", LR"("\ud83d")", "\xef\xbf\xbd"},
      {"empty", LR"("")", ""},
      {"space around", L" \"x\" ", "x"},
  };
  for (const auto& c : cases) {
    InboundMessage message;
    ASSERT_TRUE(read(c.json, message)) << c.what;
    EXPECT_EQ(message.text, c.text) << c.what;
    EXPECT_EQ(message.whole_units, 0u) << c.what;
    EXPECT_FALSE(message.read_whole) << c.what;
  }
}

TEST(WebMessage, AnythingButAStringIsNoCall) {
  for (const std::wstring json : {L"{\"k\":1}", L"42", L"null", L"[\"x\"]", L"", L"\"open",
                                  L"\"bad \\x escape\"", L"\"\\u12\""}) {
    InboundMessage message;
    message.text = "untouched";
    EXPECT_FALSE(read(json, message)) << windows::narrow(json);
    EXPECT_EQ(message.text, "untouched");
  }
}

TEST(WebMessage, LongCallsAreHandedOnAsTheirLead) {
  // The lead ends inside an escape-written body; the whole is read later,
  // after the text it came from is gone from the caller.
  const std::size_t head = 20;
  std::wstring body(message_lead_units, L'x');
  body[message_lead_units - head - 1] = L'\u00e9';
  const std::wstring json = L"\"" + std::wstring(head - 1, L'h') + L"\\n" + body + L"\\u0000\"";
  InboundMessage message;
  ASSERT_TRUE(read(json, message));
  const std::size_t whole = head + body.size() + 1;
  EXPECT_EQ(message.whole_units, whole);
  std::string expected_whole = std::string(head - 1, 'h') + "\n";
  for (const wchar_t c : body) expected_whole += c == L'x' ? "x" : "\xc3\xa9";
  expected_whole.push_back('\0');
  // The lead is the first message_lead_units code units.
  EXPECT_EQ(message.text, expected_whole.substr(0, message_lead_units + 1));
  ASSERT_TRUE(message.read_whole);
  EXPECT_EQ(message.read_whole(), expected_whole);

  // Exactly the lead's length is not long.
  InboundMessage exact;
  ASSERT_TRUE(read(L"\"" + std::wstring(message_lead_units, L'y') + L"\"", exact));
  EXPECT_EQ(exact.text, std::string(message_lead_units, 'y'));
  EXPECT_FALSE(exact.read_whole);

  // A surrogate pair cut by the lead's end: the lead holds U+FFFD for it.
  InboundMessage cut;
  ASSERT_TRUE(read(L"\"" + std::wstring(message_lead_units - 1, L'z') + L"\U0001F600\"", cut));
  EXPECT_EQ(cut.text, std::string(message_lead_units - 1, 'z') + "\xef\xbf\xbd");
  EXPECT_EQ(cut.whole_units, message_lead_units + 1);
  EXPECT_EQ(cut.read_whole(), std::string(message_lead_units - 1, 'z') + "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace kestor::win32
