// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// Preparing the paths of a reveal_item_in_dir call and grouping them by
// folder. Portable: the system is asked only whether a path exists.
namespace kestor::access {

inline constexpr std::string_view empty_path_text = "cannot make an empty path absolute";
inline constexpr std::string_view nul_in_path_text = "strings passed to WinAPI cannot contain NULs";
inline constexpr std::string_view missing_path_text = "path doesn't exist";

// Turns one path as a page gave it (UTF-8) into the absolute path to show:
//   1. an empty path fails;
//   2. a path holding a NUL character fails: the system would read only the
//      part before it and show another file than the one asked for;
//   3. the path is made absolute the way the system reads it
//      (os::absolute_path);
//   4. the path must exist.
Result<std::filesystem::path> prepare_reveal_path(std::string_view text);

// The paths of one folder, to be shown together in one file-manager window.
struct RevealGroup {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> items;
};

// Groups prepared paths by their parent folder, groups in the order of their
// first path, paths in the order given. Fails for a path without a parent (a
// root), before anything is shown.
Result<std::vector<RevealGroup>> group_by_parent(const std::vector<std::filesystem::path>& paths);

// "Path doesn't have a parent: <path>"
std::string no_parent_text(const std::filesystem::path& path);

// The path as UTF-8 text, for error messages.
std::string utf8_text(const std::filesystem::path& path);

}  // namespace kestor::access
