// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <vector>

#include "shell/result.hpp"

namespace kestor::gtk {

// Shows `items`, all in `folder`, selected in one file-manager window: one
// ShowItems call to the desktop's file-manager service
// (org.freedesktop.FileManager1) on the session bus, which may start it.
// When there is no session bus or no such service, opens the folder with the
// default handler for folders instead. Any other failure of the service is
// the call's error. Safe on any thread; blocks until the service answers.
Result<void> show_items_in_file_manager(const std::filesystem::path& folder,
                                        const std::vector<std::filesystem::path>& items);

}  // namespace kestor::gtk
