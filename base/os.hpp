// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

// Process and thread facilities of the operating system, implemented once per
// backend (POSIX here, Win32 later).
namespace kestor::os {

std::string current_thread_name();
bool on_main_thread();

// Runs `body` on a new thread named `name` with a stack of `stack_size`
// bytes and waits for it to end. The error is the system's, when the thread
// cannot be created.
Result<void> run_on_new_thread(std::string_view name, std::size_t stack_size,
                               std::function<void()> body);

std::optional<std::filesystem::path> executable_dir();
Result<void> set_environment(std::string_view name, std::string_view value);

// The absolute form of `path` as the system reads it. POSIX: a relative path
// is joined to the current folder, and ".", ".." and repeated or trailing
// separators are folded lexically. Windows: windows::absolute_path over the
// system's full-path function.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& path);

// Ends the process now, without running destructors of static objects or
// of the toolkit, after flushing the standard streams.
[[noreturn]] void exit_now(int status);

}  // namespace kestor::os
