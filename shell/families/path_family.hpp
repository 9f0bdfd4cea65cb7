// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "access/catalogue.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/families/known_folders.hpp"

namespace kestor {

// The `path` family: lexical path arithmetic (basename, dirname, extname,
// is_absolute, join, normalize, resolve) answered on the main thread, and
// resolve_directory, which asks `locator` on the worker pool because finding
// a folder may read the user's settings from disk.
std::unique_ptr<Facility> make_path_family(FolderLocator locator = default_folder_locator());
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue path_catalogue();

}  // namespace kestor
