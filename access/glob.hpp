// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace kestor::access {

// Matches `text` as a whole against a glob `pattern`, case-sensitive.
//
//   *        any run of characters, '/' and ':' included (so "https://*" is a prefix test)
//   ?        exactly one character
//   [abc]    one character of the set; ranges such as [a-z]; [!...] negates;
//            a ']' right after '[' or '[!' is a member, and a '-' first or last is literal
//
// A '[' without its closing ']' is an ordinary character. There are no escapes:
// write [*], [?] or [[] for the literal character. Characters are UTF-8 code
// points, so '?' never matches half of one; a byte that is not valid UTF-8
// counts as one character of its own.
//
// The matcher is iterative and keeps a single backtracking point, so its cost
// is bounded by pattern length times text length whatever the input.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kestor::access
