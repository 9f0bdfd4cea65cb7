// SPDX-License-Identifier: MIT
#include "shell/families/known_folders.hpp"

#include <array>

namespace kestor {
namespace {

// Translates between KnownFolder and page-script names through one array indexed by the
// enumerator's value, so its order must follow the enumeration: `temp` is 5 and names[5] is
// "temp".
constexpr std::array<std::string_view, 19> names = {
    "home",      "config",   "data",         "localData", "cache",  "temp",   "desktop",
    "document",  "download", "picture",      "audio",     "video",  "public", "template",
    "appConfig", "appData",  "appLocalData", "appCache",  "appLog",
};
// Checks the count only (18 + 1 == 19); swapped names would still compile.
static_assert(static_cast<std::size_t>(KnownFolder::app_log) + 1 == names.size());

}  // namespace

std::span<const std::string_view> known_folder_names() {
  return names;
}

std::string_view known_folder_name(KnownFolder folder) {
  return names[static_cast<std::size_t>(folder)];
}

std::optional<KnownFolder> parse_known_folder(std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<KnownFolder>(i);
  }
  return std::nullopt;
}

}  // namespace kestor
