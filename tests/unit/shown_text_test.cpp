// SPDX-License-Identifier: MIT
#include "shell/engine/shown_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kestor {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string text;
  std::size_t max;
  std::string shown;
};

class ShownText : public ::testing::TestWithParam<Case> {};

TEST_P(ShownText, EscapesAndCuts) {
  EXPECT_EQ(shown_text(GetParam().text, GetParam().max), GetParam().shown);
}

const std::string ten_kilobytes(10 * 1024, 'A');

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownText,
    ::testing::Values(
        Case{"plain", "CN=panel.kestor.test, O=Kestor\\, Inc.", 256,
             "CN=panel.kestor.test, O=Kestor\\, Inc."},
        Case{"visible_letters_of_any_script",
             "O=Z\u00fcrich \u65e5\u672c \u0645\u0631\u062d "
             "\U0001F600",
             256, "O=Z\u00fcrich \u65e5\u672c \u0645\u0631\u062d \U0001F600"},
        Case{"right_to_left_override", "CN=\u202Egpj.exe", 256, "CN=\\u202Egpj.exe"},
        Case{"every_bidirectional_control",
             "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069", 256,
             "\\u061C\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068"
             "\\u2069"},
        Case{"c0_controls", "a\nb\tc\x01"s + '\0' + "d\x1b[2J", 256,
             "a\\u000Ab\\u0009c\\u0001\\u0000d\\u001B[2J"},
        Case{"del_and_c1", "x\x7fy\u0085z\u009b", 256, "x\\u007Fy\\u0085z\\u009B"},
        Case{"zero_width_and_invisible", "p\u200Ba\u200Dy\uFEFFp\u00ADa\u2060l\u3164", 256,
             "p\\u200Ba\\u200Dy\\uFEFFp\\u00ADa\\u2060l\\u3164"},
        Case{"line_separators", "one\u2028two\u2029", 256, "one\\u2028two\\u2029"},
        Case{"tag_above_the_basic_plane", "x\U000E0041", 256, "x\\U000E0041"},
        // One U+FFFD for each maximal ill-formed part: a lone byte, an
        // overlong form, a surrogate, a value above U+10FFFF, a sequence cut
        // short in the middle and at the end.
        Case{"invalid_utf8",
             "a\xff"
             "b\xc0\xaf"
             "c\xed\xa0\x80"
             "d\xf4\x90\x80\x80"
             "e\xe2\x82"
             "f\xf0\x9f\x98",
             256, "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD\uFFFDe\uFFFDf\uFFFD"},
        Case{"ten_kilobytes", ten_kilobytes, 256, std::string(255, 'A') + "\u2026"},
        Case{"exactly_the_length", std::string(256, 'A'), 256, std::string(256, 'A')},
        // Cut after whole characters of two, three and four bytes.
        Case{"cut_after_a_whole_character", "\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
        Case{"cut_after_whole_wide_characters", "\u65e5\U0001F600\u65e5\U0001F600", 3,
             "\u65e5\U0001F600\u2026"},
        Case{"not_cut_at_the_length", "\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},
        // An escape is shown whole or not at all.
        Case{"escape_that_fits", "ab\u202E", 8, "ab\\u202E"},
        Case{"escape_that_does_not_fit", "ab\u202Ec", 8, "ab\u2026"},
        Case{"escapes_count_as_shown", std::string(100, '\x01'), 20,
             "\\u0001\\u0001\\u0001\u2026"}),
    [](const auto& info) { return std::string(info.param.name); });

// A field of kilobytes of anything stays well-formed and within the length.
TEST(ShownTextLength, AnyLongFieldIsWellFormedAndShort) {
  std::string hostile;
  for (int i = 0; i < 1000; ++i) hostile += "\u202E\xe2\x82\x01\u65e5x";
  for (const std::string& text : {hostile, hostile.substr(1), ten_kilobytes + "\xf0\x9f"}) {
    const auto shown = shown_text(text);
    std::size_t characters = 0;
    for (const unsigned char c : shown) characters += (c & 0xC0) != 0x80;
    // Short of the length only by an escape that did not fit whole.
    EXPECT_LE(characters, shown_field_length);
    EXPECT_GT(characters, shown_field_length - 10);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    // Shown again, it is unchanged: nothing left to escape or replace.
    EXPECT_EQ(shown_text(shown), shown);
  }
}

}  // namespace
}  // namespace kestor
