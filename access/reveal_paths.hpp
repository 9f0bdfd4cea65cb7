// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

// Preparing the paths of a reveal_item_in_dir call and grouping them by
// folder. Portable: the system is asked only whether a path exists.
namespace kestor::access {

inline constexpr std::string_view empty_path_text = "cannot make an empty path absolute";
inline constexpr std::string_view nul_in_path_text = "strings passed to WinAPI cannot contain NULs";
inline constexpr std::string_view missing_path_text = "path doesn't exist";

// Turns one path as a page gave it (UTF-8) into the absolute path to show:
//   1. on Windows, an extended-length drive path ("\\?\C:\...") becomes its
//      ordinary form when that names the same file (windows_ordinary_form);
//   2. an empty path fails;
//   3. a path holding a NUL character fails: the system would read only the
//      part before it and show another file than the one asked for;
//   4. a path that is not absolute is made absolute against the current
//      directory, and `.`, `..` and repeated or trailing separators are
//      folded the way the Windows full-path function folds them; an
//      extended-length path is used as it is;
//   5. the path must exist.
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

// Pure parts of showing items on Windows, where the path text is UTF-16 (here
// `wchar_t`, so they can be tested everywhere). The Win32 backend's
// show_items converts the folder and then each item into a shell item list
// (failing with windows_item_list_failure_text), opens the folder with the
// items selected and, only when that reports file-not-found, opens the folder
// through the shell's execute operation instead ("explore" verb when the
// first item is a folder); when that fails too the call fails with
// windows_error_text.

// Whether `path` is in extended-length form (starts with "\\?\").
bool is_windows_extended_length(std::wstring_view path);

// The ordinary drive form of an extended-length drive path, when the system
// reads that form as the very same path; nullopt otherwise, and the path is
// used unchanged. The ordinary form is taken only when nothing in it would be
// rewritten by the full-path function or stopped by the length limit: a drive
// letter, a colon and a backslash, then components that are not empty (bar a
// trailing separator), not "." or "..", not ending in a dot or a space, not a
// reserved device name, and free of '/', control characters and <>"|?*; all
// under 260 characters.
std::optional<std::wstring> windows_ordinary_form(std::wstring_view path);

// "Failed to convert path '<path>' to ITEMIDLIST"
std::string windows_item_list_failure_text(std::string_view path);

// The system's message for an error code, a space, and the code in
// parentheses as "0x" and eight upper-case hexadecimal digits; the code alone
// when there is no message. Trailing line breaks of the message are dropped.
std::string windows_error_text(std::string_view message, std::uint32_t code);

}  // namespace kestor::access
