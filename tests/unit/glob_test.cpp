// SPDX-License-Identifier: MIT
#include "access/glob.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kestor::access {
namespace {

struct GlobCase {
  const char* pattern;
  std::string text;
  bool matches;
};

TEST(GlobMatch, MatchesWholeTextCaseSensitively) {
  const GlobCase cases[] = {
      // Plain labels: exact, whole string, case-sensitive.
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main ", false},
      {"main", "mai", false},
      {"main", "xmain", false},
      {"", "", true},
      {"", "a", false},
      // '*' runs over '/' and ':' too, so URL patterns are prefix tests.
      {"*", "", true},
      {"*", "https://a.test/x:y", true},
      {"https://*", "https://a.test/x", true},
      {"https://*", "https://", true},
      {"https://*", "http://a.test", false},
      {"https://*", "HTTPS://a.test", false},
      {"https://*", "xhttps://a.test", false},
      {"mailto:*", "mailto:a@b.test", true},
      {"tel:*", "tel", false},
      {"*.localhost", "perch.localhost", true},
      {"*.localhost", "perch.localhost.", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a*b*c", "abcbc", true},
      {"*a", "bba", true},
      {"a**b", "ab", true},
      {"*?", "", false},
      {"*[0-9]", "abc7", true},
      {"*[0-9]", "abc7x", false},
      // '?' is one character, counted in UTF-8 code points.
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"?", "\xC3\xA9", true},  // é, two bytes
      {"??", "\xC3\xA9", false},
      {"?", "\xFF", true},       // an invalid byte is one character
      {"??", "\xC3\x28", true},  // a broken sequence is two
      // Bracket expressions.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "", false},
      {"[a-c]", "b", true},
      {"[a-c]", "B", false},
      {"[!a-c]", "b", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[z-a]", "m", false},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[?]", "x", false},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},  // [à-ÿ] holds é
      {"[!\xC3\xA9]", "\xC3\xA9", false},
      // An unclosed '[' is an ordinary character.
      {"[", "[", true},
      {"[ab", "[ab", true},
      {"[ab", "a", false},
      {"*[", "x[", true},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << '"';
  }
}

// Patterns that make a naive backtracking matcher take exponential time
// finish at once here.
TEST(GlobMatch, ManyStarsAgainstLongTextFailsWithoutBacktrackingBlowUp) {
  const std::string text(20000, 'a');
  EXPECT_FALSE(glob_match("a*a*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(glob_match("a*a*a*a*a*a*a*a*a*a*a*a*a", text));
}

}  // namespace
}  // namespace kestor::access
