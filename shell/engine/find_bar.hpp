// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestor {

// The texts of the native find bar a backend shows over the page.
struct FindBar {
  // The engine counts at most this many matches: counting walks the whole
  // page, and a count past it tells the user nothing more.
  static constexpr unsigned max_counted = 1000;

  static constexpr std::string_view entry_name = "Find in page";
  static constexpr std::string_view next_label = "Next";
  static constexpr std::string_view previous_label = "Previous";

  // The match count as the bar shows it: nothing while nothing is searched
  // for, "No matches", "1 match", "12 matches", and "More than 1000 matches"
  // past the count's limit. `matches` is nothing while the count is not in.
  static std::string match_text(std::string_view query, std::optional<unsigned> matches);
};

}  // namespace kestor
