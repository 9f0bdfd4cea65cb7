// SPDX-License-Identifier: MIT
#include "shell/platform/posix/private_library.hpp"

namespace kestor {

std::optional<std::filesystem::path> private_library_path(
    const std::optional<std::filesystem::path>& executable_dir, std::string_view file_name) {
  if (!executable_dir || !executable_dir->is_absolute()) return std::nullopt;
  // A name with a folder in it, or one of the dot names, would leave the folder.
  const std::filesystem::path name(file_name);
  if (file_name.empty() || name.has_parent_path() || file_name == "." || file_name == "..")
    return std::nullopt;
  return (*executable_dir / private_library_dir / name).lexically_normal();
}

}  // namespace kestor
