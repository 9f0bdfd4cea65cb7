// SPDX-License-Identifier: MIT
#include "shell/engine/console_line.hpp"

namespace kestor {
namespace {

// Builds one line of console output from a page's message. Newlines and other control bytes in the
// level, source and text are escaped, so page content cannot start a new line; bytes from 0x80 up
// pass unchanged, which keeps UTF-8 intact.
void append_escaped(std::string& out, std::string_view text) {
  constexpr std::string_view digits = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      // High nibble first: byte 0x1b gives "1b".
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string console_line(std::string_view level, std::string_view source, unsigned line,
                         std::string_view text) {
  std::string out = "kestor: console ";
  append_escaped(out, level);
  out += ' ';
  append_escaped(out, source.empty() ? std::string_view("(page)") : source);
  out += ':' + std::to_string(line) + ": ";
  append_escaped(out, text);
  out += '\n';
  return out;
}

}  // namespace kestor
