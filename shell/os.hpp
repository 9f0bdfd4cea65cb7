// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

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

// Ends the process now, without running destructors of static objects or
// of the toolkit, after flushing the standard streams.
[[noreturn]] void exit_now(int status);

}  // namespace kestor::os
