// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

// Files only their user may read: see SystemServices::read_private_file and
// write_private_file, which the POSIX backends answer with these.
namespace kestor::posix {

Result<std::optional<std::string>> read_private_file(const std::filesystem::path& path);
Result<void> write_private_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kestor::posix
