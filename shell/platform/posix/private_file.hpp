// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

// Files and folders only their user may use: see SystemServices's
// read_private_file, write_private_file and make_private_folder, which the
// POSIX backends answer with these.
//
// The rules, for every file and folder named here: a link in its place is
// never followed (the folders above the one named are the user's own
// set-up, and are); a file is read only when it is a regular file of this
// user's that nobody else may use, no larger than 1 MiB, and is opened
// without blocking, so a FIFO or device in its place is refused instead of
// waited on; a file is replaced whole through a new temporary file of mode
// 0600 beside it, so a reader sees the old text or the new one and a file or
// link planted under any name beside it is left alone.
namespace kestor::posix {

Result<std::optional<std::string>> read_private_file(const std::filesystem::path& path);
// Creates the folder (mode 0700, with missing parents) when it is missing.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view text);

// Makes `folder` this user's alone: created with mode 0700 (and missing
// parents) when missing, set to 0700 when its mode is another. Returns what
// it changed ("was open to other users (mode 0755)"), nothing when it
// changed nothing; an error when it is a link, not a folder, or another
// user's.
Result<std::optional<std::string>> make_private_folder(const std::filesystem::path& folder);

// A file that another program (the web engine) opens and writes by itself,
// in a folder this user owns: created empty with mode 0600 when missing, so
// that the program keeps that mode, and set to 0600 when it is a regular file
// of this user's with another mode. Returns what it changed, like
// make_private_folder; an error when it is a link, not a regular file, or
// another user's.
Result<std::optional<std::string>> make_private_engine_file(const std::filesystem::path& path);

}  // namespace kestor::posix
