// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <vector>

#include "shell/result.hpp"

namespace kestor::gtk {

// Shows `items` selected in a file-manager window on `folder`, through the
// desktop's file-manager service on the session bus; when no such service
// answers, opens the folder with the default handler instead.
Result<void> show_items_in_file_manager(const std::filesystem::path& folder,
                                        const std::vector<std::filesystem::path>& items);

}  // namespace kestor::gtk
