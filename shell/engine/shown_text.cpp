// SPDX-License-Identifier: MIT
#include "shell/engine/shown_text.hpp"

namespace kestor {
namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr std::string_view ellipsis = "\u2026";

// The next character of `text` from `at`, which moves past it. An
// ill-formed sequence is U+FFFD and ends where it stops being the start of
// a well-formed one (the Unicode standard's maximal subpart), so that a
// cut-off character never swallows the one after it.
char32_t next_character(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return replacement;
  }
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (at >= text.size()) return replacement;
    const unsigned char next = byte(at);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return replacement;
    value = (value << 6) | (next & 0x3F);
    ++at;
  }
  return value;
}

// Characters that are not seen, or that change how the characters around
// them are seen: controls, separators that break the line, and the
// default-ignorable code points (bidirectional formatting among them).
bool hidden(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range ranges[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
      {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
      {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const auto& range : ranges)
    if (c >= range.first && c <= range.last) return true;
  return false;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// How `c` is shown, appended to `out`; returns the number of characters.
std::size_t append_shown(std::string& out, char32_t c) {
  if (!hidden(c)) {
    append_utf8(out, c);
    return 1;
  }
  constexpr std::string_view digits = "0123456789ABCDEF";
  const std::size_t count = c > 0xFFFF ? 8 : 4;
  out += '\\';
  out += c > 0xFFFF ? 'U' : 'u';
  for (std::size_t i = count; i-- > 0;) out += digits[(c >> (4 * i)) & 0xF];
  return 2 + count;
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t max_characters) {
  std::string out;
  std::size_t shown = 0;
  // How much of `out` stays when the text has to be cut: what fits with
  // the ellipsis after it.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t added = append_shown(out, next_character(text, at));
    if (shown + added > max_characters) {
      out.resize(kept);
      if (max_characters > 0) out += ellipsis;
      return out;
    }
    shown += added;
    if (shown < max_characters) kept = out.size();
  }
  return out;
}

}  // namespace kestor
