// SPDX-License-Identifier: MIT
#include "access/reveal_paths.hpp"

#include <utility>

#include <system_error>

#include "base/os.hpp"

namespace kestor::access {
namespace {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

bool path_exists(const fs::path& path) {
  // Anything the system cannot tell us about counts as missing, so an
  // unreadable path is refused rather than half shown.
  std::error_code error;
  return fs::exists(path, error) && !error;
}

}  // namespace

Result<fs::path> prepare_reveal_path(std::string_view text) {
  const fs::path given = path_from_utf8(text);
  if (given.empty()) return make_error(std::string(empty_path_text));
  if (text.find('\0') != std::string_view::npos) return make_error(std::string(nul_in_path_text));

  auto absolute = os::absolute_path(given);
  if (!absolute) return absolute.error();
  fs::path path = std::move(*absolute);
  // Checked with any trailing separator still there: "a.txt/" is no file.
  if (!path_exists(path)) return make_error(std::string(missing_path_text));
  // "/a/b/" names the folder b: drop the empty last component, so that its
  // parent is /a.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

Result<std::vector<RevealGroup>> group_by_parent(const std::vector<fs::path>& paths) {
  std::vector<RevealGroup> groups;
  for (const auto& path : paths) {
    if (!path.has_relative_path()) return make_error(no_parent_text(path));
    auto folder = path.parent_path();
    auto group = groups.begin();
    while (group != groups.end() && group->folder != folder) ++group;
    if (group == groups.end()) {
      groups.push_back({std::move(folder), {}});
      group = groups.end() - 1;
    }
    group->items.push_back(path);
  }
  return groups;
}

std::string utf8_text(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string no_parent_text(const fs::path& path) {
  return "Path doesn't have a parent: " + utf8_text(path);
}

}  // namespace kestor::access
