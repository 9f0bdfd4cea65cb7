// SPDX-License-Identifier: MIT
#include "shell/win32/web_message.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace kestor::win32 {
namespace {

// Turns a web message that arrives as a JSON string literal into UTF-8 text. StringUnits undoes
// the escapes and hands out one UTF-16 unit at a time, and Utf8Writer joins surrogate pairs and
// encodes them. The reader converts only a lead of limited length, counts the remaining units, and
// leaves a closure that decodes the whole text on demand. A writer needs finish() after its last
// unit, and closed() tells a complete literal from a broken one.
bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-16 code units in, UTF-8 out; a lone surrogate becomes U+FFFD.
class Utf8Writer {
 public:
  explicit Utf8Writer(std::string& out) : m_out(out) {}

  void unit(char32_t unit) {
    if (m_high != 0) {
      const char32_t high = std::exchange(m_high, 0);
      if (is_low_surrogate(unit)) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        code_point(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
      // The waiting half is lost, but the current unit still goes on below: it may be an ordinary
      // character or start a pair of its own.
      code_point(0xFFFD);
    }
    if (is_high_surrogate(unit)) {
      m_high = unit;
      return;
    }
    code_point(is_low_surrogate(unit) ? 0xFFFD : unit);
  }

  // A high surrogate at the very end had no partner.
  void finish() {
    if (std::exchange(m_high, 0) != 0) code_point(0xFFFD);
  }

 private:
  // The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
  void code_point(char32_t c) {
    if (c < 0x80) {
      m_out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      m_out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      m_out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      m_out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      m_out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      m_out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      m_out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      m_out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      m_out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      m_out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  std::string& m_out;
  // The high surrogate waiting for its partner; 0 means none, which no surrogate can be.
  char32_t m_high = 0;
};

int hex_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The code units of the string a JSON string literal stands for, one at a
// time, escapes undone.
class StringUnits {
 public:
  // JSON of another kind, such as a number or an object, starts out bad, so next() gives nothing
  // and closed() stays false.
  explicit StringUnits(std::wstring_view json) : m_json(json) {
    const auto start = m_json.find_first_not_of(L" \t\r\n");
    if (start != std::wstring_view::npos && m_json[start] == L'"') {
      m_at = start + 1;
    } else {
      m_state = State::bad;
    }
  }

  // The next unit; false at the closing quote or at text that is not JSON.
  bool next(char32_t& unit) {
    if (m_state != State::open) return false;
    if (m_at >= m_json.size()) return fail();
    const wchar_t c = m_json[m_at++];
    if (c == L'"') {
      m_state = State::closed;
      return false;
    }
    if (c != L'\\') {
      unit = static_cast<char16_t>(c);
      return true;
    }
    if (m_at >= m_json.size()) return fail();
    switch (m_json[m_at++]) {
      case L'"':
        unit = '"';
        return true;
      case L'\\':
        unit = '\\';
        return true;
      case L'/':
        unit = '/';
        return true;
      case L'b':
        unit = '\b';
        return true;
      case L'f':
        unit = '\f';
        return true;
      case L'n':
        unit = '\n';
        return true;
      case L'r':
        unit = '\r';
        return true;
      case L't':
        unit = '\t';
        return true;
      case L'u':
        break;
      default:
        return fail();
    }
    // m_at is never past the end here, so the unsigned subtraction cannot wrap.
    if (m_json.size() - m_at < 4) return fail();
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(m_json[m_at++]);
      if (digit < 0) return fail();
      value = value * 16 + static_cast<char32_t>(digit);
    }
    // An escaped surrogate leaves as a single unit; Utf8Writer pairs it with the next, escaped or
    // not.
    unit = value;
    return true;
  }

  bool closed() const { return m_state == State::closed; }

 private:
  enum class State { open, closed, bad };
  bool fail() {
    m_state = State::bad;
    return false;
  }

  std::wstring_view m_json;
  std::size_t m_at = 0;
  State m_state = State::open;
};

std::string decode_whole(std::wstring_view json) {
  std::string text;
  text.reserve(json.size());
  Utf8Writer writer(text);
  StringUnits units(json);
  char32_t unit = 0;
  while (units.next(unit)) writer.unit(unit);
  writer.finish();
  return text;
}

}  // namespace

bool read_web_message(std::shared_ptr<const void> owner, std::wstring_view json,
                      InboundMessage& message) {
  StringUnits units(json);
  std::string text;
  text.reserve(std::min(json.size(), message_lead_units + 1));
  Utf8Writer writer(text);
  std::size_t count = 0;
  char32_t unit = 0;
  while (count < message_lead_units && units.next(unit)) {
    writer.unit(unit);
    ++count;
  }
  // Past the lead only the length is taken: nothing more is converted until
  // the dispatcher asks for the whole.
  std::size_t whole = count;
  // Runs even when the string is exactly as long as the lead: only another next() reaches the
  // closing quote and sets closed.
  if (count == message_lead_units) {
    while (units.next(unit)) ++whole;
  }
  // Checked before `message` is touched, so a broken literal leaves it as it was.
  if (!units.closed()) return false;
  // A pair split by the end of the lead becomes U+FFFD here; read_whole decodes from the start and
  // keeps it intact.
  writer.finish();
  message.text = std::move(text);
  if (whole > count) {
    message.whole_units = whole;
    // `json` is only a view, so the closure holds `owner` alongside it for as long as it may be
    // called.
    message.read_whole = [owner = std::move(owner), json] { return decode_whole(json); };
  }
  return true;
}

}  // namespace kestor::win32
