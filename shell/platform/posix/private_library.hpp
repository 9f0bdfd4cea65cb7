// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestor {

// The program's private library folder, relative to the folder of its
// executable: the executable is <prefix>/bin/kestor and its modules live in
// <prefix>/lib/kestor. The build tree keeps the same shape (the executable in
// app/, the modules in lib/kestor), so one rule serves both. CMake installs
// into the same folder (KESTOR_PRIVATE_LIBDIR).
inline constexpr std::string_view private_library_dir = "../lib/kestor";

// Where the module `file_name` is, for an executable in `executable_dir`:
// always an absolute, normalised path inside the private folder, so that the
// system's library search path never takes part. Nothing when the folder of
// the executable is unknown or relative, or the name is not a plain file name.
std::optional<std::filesystem::path> private_library_path(
    const std::optional<std::filesystem::path>& executable_dir, std::string_view file_name);

}  // namespace kestor
