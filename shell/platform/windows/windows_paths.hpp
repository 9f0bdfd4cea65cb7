// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

// Pure parts of showing items on Windows, where the path text is UTF-16 (here
// `wchar_t`, so they can be tested everywhere). The Win32 backend's
// show_items converts the folder and then each item into a shell item list
// (failing with item_list_failure_text), opens the folder with the
// items selected and, only when that reports file-not-found, opens the folder
// through the shell's execute operation instead ("explore" verb when the
// first item is a folder); when that fails too the call fails with
// error_text.

namespace kestor::windows {

// Whether `path` is in extended-length form (starts with "\\?\").
bool is_extended_length(std::wstring_view path);

// The ordinary drive form of an extended-length drive path, when the system
// reads that form as the very same path; nullopt otherwise, and the path is
// used unchanged. The ordinary form is taken only when nothing in it would be
// rewritten by the full-path function or stopped by the length limit: a drive
// letter, a colon and a backslash, then components that are not empty (bar a
// trailing separator), not "." or "..", not ending in a dot or a space, not a
// reserved device name, and free of '/', control characters and <>"|?*; all
// under 260 characters.
std::optional<std::wstring> ordinary_form(std::wstring_view path);

// "Failed to convert path '<path>' to ITEMIDLIST"
std::string item_list_failure_text(std::string_view path);

// The system's message for an error code, a space, and the code in
// parentheses as "0x" and eight upper-case hexadecimal digits; the code alone
// when there is no message. Trailing line breaks of the message are dropped.
std::string error_text(std::string_view message, std::uint32_t code);
// The system's full-path function: makes a path absolute against the current
// folder (and drive), folding ".", ".." and repeated separators.
using FullPathFunction = std::function<Result<std::filesystem::path>(const std::filesystem::path&)>;

// The absolute form of `path` as the system reads it: the ordinary form of an
// extended-length drive path when there is one; then `full_path`, unless the
// path is (still) extended-length, which is used as it is. The Win32
// platform's os::absolute_path is this over the system's function.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& path,
                                            const FullPathFunction& full_path);

}  // namespace kestor::windows
