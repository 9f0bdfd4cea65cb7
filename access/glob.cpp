// SPDX-License-Identifier: MIT
#include "access/glob.hpp"

#include <cstddef>
#include <cstdint>

namespace kestor::access {
namespace {

struct CodePoint {
  std::uint32_t value;
  std::size_t length;
};

// A byte that does not start a valid sequence stands for itself, moved past
// the Unicode range so it never falls inside a range of real characters.
constexpr std::uint32_t invalid_byte_base = 0x110000;

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes the UTF-8 sequence at `at` (which must be inside `s`). Overlong forms,
// surrogates and values past U+10FFFF are invalid.
CodePoint decode(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {invalid_byte_base + lead, 1};
  }
  if (s.size() - at < length) return {invalid_byte_base + lead, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(s[at + i]);
    if (!is_continuation(byte)) return {invalid_byte_base + lead, 1};
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {invalid_byte_base + lead, 1};
  }
  return {value, length};
}

enum class ClassResult { matched, not_matched, malformed };

// Matches `c` against the bracket expression that starts at pattern[open] == '['.
// On success `end` is the index just past its closing ']'.
ClassResult match_class(std::string_view pattern, std::size_t open, std::uint32_t c,
                        std::size_t& end) {
  std::size_t i = open + 1;
  bool negated = false;
  if (i < pattern.size() && pattern[i] == '!') {
    negated = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < pattern.size()) {
    if (pattern[i] == ']' && !first) {
      end = i + 1;
      return found != negated ? ClassResult::matched : ClassResult::not_matched;
    }
    first = false;
    const CodePoint low = decode(pattern, i);
    i += low.length;
    std::uint32_t high = low.value;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      const CodePoint last = decode(pattern, i + 1);
      high = last.value;
      i += 1 + last.length;
    }
    // A reversed range such as [z-a] holds nothing.
    if (low.value <= c && c <= high) found = true;
  }
  return ClassResult::malformed;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Most patterns in practice (window labels) hold no wildcard at all.
  if (pattern.find_first_of("*?[") == std::string_view::npos) return pattern == text;

  constexpr std::size_t none = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  // Where to resume after the most recent '*': the pattern just past it, and
  // the text position it has swallowed up to. Only the latest '*' ever needs
  // to be retried, because it can absorb whatever an earlier one would have.
  std::size_t star_p = none;
  std::size_t star_t = 0;

  while (t < text.size()) {
    if (p < pattern.size()) {
      const char token = pattern[p];
      if (token == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (token == '?') {
        ++p;
        t += decode(text, t).length;
        continue;
      }
      if (token == '[') {
        const CodePoint c = decode(text, t);
        std::size_t end = 0;
        const ClassResult result = match_class(pattern, p, c.value, end);
        if (result == ClassResult::matched) {
          p = end;
          t += c.length;
          continue;
        }
        if (result == ClassResult::malformed && text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (token == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star_p == none) return false;
    star_t += decode(text, star_t).length;
    p = star_p;
    t = star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace kestor::access
