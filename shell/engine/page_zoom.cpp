// SPDX-License-Identifier: MIT
#include "shell/engine/page_zoom.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

namespace kestor {
namespace {

// Levels closer than this are the same level (0.67 is two thirds).
constexpr double same_level = 0.01;

// The level the file holds: one decimal number within the range, nothing
// else but white space. An error text otherwise.
std::optional<double> parse_level(const std::string& text, std::string& error) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  // Must come before the pointers are formed: for blank text both positions are npos.
  if (first == std::string::npos) {
    error = "the file is empty";
    return std::nullopt;
  }
  double level = 0;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  // from_chars stops at the first character it cannot use, so "1.5x" parses as 1.5 and is caught
  // by `stop != end`.
  const auto [stop, failure] = std::from_chars(begin, end, level);
  if (failure != std::errc() || stop != end) {
    error = "it is not a number";
    return std::nullopt;
  }
  // from_chars also accepts "nan" and "inf", and NaN would pass both range comparisons. The margin
  // of 0.005 lets 0.297 through, which the clamp then makes 0.3.
  if (!std::isfinite(level) || level < PageZoom::minimum - same_level / 2 ||
      level > PageZoom::maximum + same_level / 2) {
    error = "it is outside the zoom range";
    return std::nullopt;
  }
  return std::clamp(level, PageZoom::minimum, PageZoom::maximum);
}

std::optional<double> load(const std::filesystem::path& store, const PageZoom::Files& files) {
  const auto read = files.read(store);
  std::string error;
  std::optional<double> level;
  if (!read) {
    error = read.error_text();
  } else if (!*read) {
    return std::nullopt;  // none kept yet
  } else if (const auto& text = **read; text.size() > 64) {
    // A level is a few characters; more is not a level.
    error = "the file is too long";
  } else {
    level = parse_level(text, error);
  }
  // A missing file has returned already, so an empty `level` here comes with a reason in `error`.
  if (!level)
    std::cerr << "kestor: ignoring the zoom level in " << store.string() << ": " << error << '\n';
  return level;
}

void save(const std::filesystem::path& store, double level, const PageZoom::Files& files) {
  // Replaced whole, so a crash leaves the old level or the new one.
  std::ostringstream text;
  text << level << '\n';
  if (auto written = files.write(store, text.str()); !written)
    std::cerr << "kestor: the zoom level is kept for this run only: " << written.error_text()
              << '\n';
}

}  // namespace

double PageZoom::step(double current, PageAction action) {
  switch (action) {
    case PageAction::zoom_in: {
      // The margin skips a level that is practically the current one: from 0.6667 the search wants
      // more than 0.6767 and finds 0.75, not 0.67.
      const auto next = std::find_if(levels.begin(), levels.end(),
                                     [&](double level) { return level > current + same_level; });
      return next != levels.end() ? *next : maximum;
    }
    case PageAction::zoom_out: {
      // Searching from the top down finds the largest level below the current one: 0.85 leads to
      // 0.8.
      const auto next = std::find_if(levels.rbegin(), levels.rend(),
                                     [&](double level) { return level < current - same_level; });
      return next != levels.rend() ? *next : minimum;
    }
    case PageAction::zoom_reset:
      return 1.0;
    default:
      return current;
  }
}

PageZoom::PageZoom(std::optional<std::filesystem::path> store, Files files)
    : m_store(std::move(store)), m_files(std::move(files)) {
  // Set directly instead of through keep(), so starting up never writes the file; an ignored one
  // stays as it is until the level changes.
  if (m_store) m_level = load(*m_store, m_files).value_or(1.0);
}

double PageZoom::apply(PageAction action) {
  keep(step(m_level, action));
  return m_level;
}

double PageZoom::follow(double factor) {
  if (!std::isfinite(factor) || factor <= 0) return m_level;
  // A difference this small counts as no change, so nothing is saved and the engine's rounding
  // does not shift the level.
  if (std::abs(factor - m_level) < same_level) return m_level;
  const auto same = std::find_if(levels.begin(), levels.end(), [&](double level) {
    return std::abs(level - factor) < same_level;
  });
  // Stores the table's own value, not the engine's approximation of it. Without a match the step
  // starts from m_level: at 1.0, a factor of 1.2 leads to 1.1, the next level up, though 1.25 is
  // nearer to it.
  keep(same != levels.end()
           ? *same
           : step(m_level, factor > m_level ? PageAction::zoom_in : PageAction::zoom_out));
  return m_level;
}

void PageZoom::keep(double level) {
  // An exact comparison is enough, since an unchanged level comes back from step() as the same
  // value; zooming in at 3.0 thus writes nothing.
  if (level == m_level) return;
  m_level = level;
  if (m_store) save(*m_store, m_level, m_files);
}

}  // namespace kestor
