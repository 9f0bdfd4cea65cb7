// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

// The shell's execute operation, and the component library it and the other
// shell and imaging calls need on the calling thread.
namespace kestor::windows {

// Initialises the component library (a single-threaded apartment) on the
// calling thread, once per thread; a thread that already has it keeps what
// it has. Never undone: the threads that call this live as long as the
// process.
void enter_com_apartment();

// Runs the shell's execute operation on `file` (an address or a path) with
// its default handler, or with `verb` when one is given: no owner window, no
// parameters or folder, shown normally. Nothing on success, else the last
// error.
std::optional<std::uint32_t> shell_execute(const std::wstring& file, const wchar_t* verb);

// Opens `url` with the system's default handler for it; fails with the
// system's message and the error code in decimal (os_error_text).
Result<void> open_with_default_handler(std::string_view url);

}  // namespace kestor::windows
