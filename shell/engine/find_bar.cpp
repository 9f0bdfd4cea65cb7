// SPDX-License-Identifier: MIT
#include "shell/engine/find_bar.hpp"

namespace kestor {

// Words the match count, with an empty string while there is no query or count; 1000 is still
// shown exactly, 1001 is not.
std::string FindBar::match_text(std::string_view query, std::optional<unsigned> matches) {
  if (query.empty() || !matches) return {};
  if (*matches == 0) return "No matches";
  if (*matches == 1) return "1 match";
  if (*matches > max_counted) return "More than " + std::to_string(max_counted) + " matches";
  return std::to_string(*matches) + " matches";
}

}  // namespace kestor
