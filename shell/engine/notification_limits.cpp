// SPDX-License-Identifier: MIT
#include "shell/engine/notification_limits.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

namespace kestor {
namespace {

// Bounds what one window's page can put on the desktop, in number and in text length. admit()
// keeps the times of recent notifications it let through and counts the ones it refuses; cut()
// shortens texts through cut_text, which measures UTF-16 units while copying UTF-8. The first
// refusal schedules report(), which puts itself off while refusals go on and then has tell() print
// and clear the count. The destructor prints whatever is still untold.
constexpr std::string_view ellipsis = "\u2026";
constexpr char32_t replacement = 0xfffd;

// The code point at the start of `text` and the bytes it takes; a byte that
// starts no well-formed sequence is U+FFFD, one byte long.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
  // Plain char may be signed; without the cast a byte of 0x80 or more could turn negative and pass
  // for ASCII.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t point = 0;
  char32_t least = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, point = lead & 0x1f, least = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, point = lead & 0x0f, least = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return {replacement, 1};
  }
  if (text.size() < length) return {replacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {replacement, 1};
    point = (point << 6) | (byte(i) & 0x3f);
  }
  // `least` refuses overlong forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
  // reach. Surrogates and values above U+10FFFF are not characters either.
  if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
    return {replacement, 1};
  return {point, length};
}

struct Cut {
  std::string text;
  bool cut = false;
};

Cut cut_text(std::string_view text, std::size_t units) {
  Cut out;
  // Not even the ellipsis fits. Returning here also keeps `units - 1` below from wrapping around.
  if (units == 0) {
    out.cut = !text.empty();
    return out;
  }
  std::size_t used = 0;
  // The length of what fits before an ellipsis.
  std::size_t before_ellipsis = 0;
  while (!text.empty()) {
    const auto [point, length] = next_code_point(text);
    // Code points from U+10000 up are surrogate pairs in UTF-16.
    const std::size_t need = point >= 0x10000 ? 2 : 1;
    // With 3 units, "abcd" has copied "abc" when "d" no longer fits; going back to the 2 units
    // marked before the ellipsis gives "ab…", exactly 3.
    if (used + need > units) {
      out.text.resize(before_ellipsis);
      out.text += ellipsis;
      out.cut = true;
      return out;
    }
    // A genuine U+FFFD in the text is three bytes long and is copied as it stands; length 1 marks
    // a malformed byte.
    if (point == replacement && length == 1 && static_cast<unsigned char>(text[0]) >= 0x80) {
      out.text += "\uFFFD";
    } else {
      out.text.append(text.substr(0, length));
    }
    used += need;
    if (used <= units - 1) before_ellipsis = out.text.size();
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string cut_to_units(std::string_view text, std::size_t units) {
  return cut_text(text, units).text;
}

NotificationLimits::NotificationLimits(std::string label, RunAfter run_after,
                                       std::function<Clock::time_point()> now)
    : m_label(std::move(label)), m_run_after(std::move(run_after)), m_now(std::move(now)) {}

NotificationLimits::~NotificationLimits() {
  if (m_dropped != 0) tell();
}

bool NotificationLimits::admit() {
  const auto now = m_now();
  while (!m_shown.empty() && now - m_shown.front() >= period) m_shown.pop_front();
  // Refused notifications are not entered in m_shown, so a page that keeps trying does not
  // lengthen its own wait.
  if (m_shown.size() < burst) {
    m_shown.push_back(now);
    return true;
  }
  if (m_dropped++ == 0) m_first_drop = now;
  m_last_drop = now;
  // One timer at a time: later drops only move m_last_drop, which report() reads when it runs.
  if (!m_report_pending) report_later(now + quiet);
  return false;
}

NotificationText NotificationLimits::cut(std::string_view title, std::string_view body) const {
  auto cut_title = cut_text(title, title_units);
  auto cut_body = cut_text(body, body_units);
  if (cut_title.cut || cut_body.cut) {
    std::cerr << "kestor: a notification of window `" << m_label << "` was cut to the limits:";
    if (cut_title.cut) std::cerr << " its title to " << title_units << " UTF-16 code units";
    if (cut_title.cut && cut_body.cut) std::cerr << ',';
    if (cut_body.cut) std::cerr << " its body to " << body_units << " UTF-16 code units";
    std::cerr << '\n';
  }
  return {std::move(cut_title.text), std::move(cut_body.text)};
}

void NotificationLimits::report_later(Clock::time_point due) {
  m_report_pending = true;
  // Rounded up, so that the timer is not asked to fire a fraction of a millisecond before `due`.
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(due - m_now());
  m_run_after(std::max(delay, std::chrono::milliseconds{0}),
              [this, life = std::weak_ptr<int>(m_life)] {
                if (!life.expired()) report();
              });
}

void NotificationLimits::report() {
  m_report_pending = false;
  if (m_dropped == 0) return;
  // Drops from 0 s to 9.5 s without a quiet second are told at 10 s, not 10.5 s: the first drop's
  // period caps the wait.
  const auto due = std::min(m_last_drop + quiet, m_first_drop + period);
  if (m_now() < due) return report_later(due);
  tell();
}

void NotificationLimits::tell() {
  std::cerr << "kestor: dropped " << m_dropped
            << (m_dropped == 1 ? " notification" : " notifications") << " of window `" << m_label
            << "`: a page may show " << burst << " in any " << period.count() << " seconds\n";
  m_dropped = 0;
}

}  // namespace kestor
