// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

// Files only their user may read: see SystemServices::read_private_file and
// write_private_file, which the Windows backend answers with these. What
// "private" means here: the file's owner is the current user, and its access
// list grants nobody but that user and the system (LocalSystem, which stands
// for the operating system itself, as root does on Linux).
namespace kestor::windows {

Result<std::optional<std::string>> read_private_file(const std::filesystem::path& path);
Result<void> write_private_file(const std::filesystem::path& path, std::string_view text);
// SystemServices::make_private_folder: made when missing; a link or junction
// in its place, or a file, is refused. Its access list is left as it is.
Result<std::optional<std::string>> make_private_folder(const std::filesystem::path& folder);

// Why a file with the owner and access list of `descriptor` is not private to
// `user`, in the words that follow the file's name in the error ("belongs
// to S-1-5-32-544, not to this user"); nothing when it is private.
std::optional<std::string> private_file_fault(PSECURITY_DESCRIPTOR descriptor, PSID user);

}  // namespace kestor::windows
