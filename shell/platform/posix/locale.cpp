// SPDX-License-Identifier: MIT
#include "shell/platform/posix/locale.hpp"

#include <cctype>

namespace kestor {
namespace {

// Reduces a POSIX locale name to its language and optional region, then checks and re-cases each.
// A part that fails its check yields no tag at all, not a shortened one.
bool all_alpha(std::string_view text) {
  for (char c : text)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return !text.empty();
}

}  // namespace

std::optional<std::string> language_tag_from_locale(std::string_view locale) {
  // "en_US.UTF-8@euro" is cut to "en_US". With neither mark the search gives npos, and substr
  // keeps the whole name.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return std::nullopt;
  const auto underscore = locale.find('_');
  // Without an underscore, npos as the count makes the whole name the language.
  const auto language = locale.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3 || !all_alpha(language)) return std::nullopt;
  std::string tag;
  for (char c : language)
    tag.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (underscore != std::string_view::npos) {
    const auto region = locale.substr(underscore + 1);
    if (region.size() != 2 || !all_alpha(region)) return std::nullopt;
    tag.push_back('-');
    for (char c : region)
      tag.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return tag;
}

}  // namespace kestor
