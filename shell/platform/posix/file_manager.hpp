// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// The freedesktop.org desktop services: the default handler for an address
// and the file manager. Both go through GIO, never through a shell.
namespace kestor::desktop {

// Opens `uri` with the desktop's default handler for it. The error is the
// system's text and code.
Result<void> open_with_default_handler(std::string_view uri);

// Shows `items`, all in `folder`, selected in one file-manager window: one
// ShowItems call to the desktop's file-manager service
// (org.freedesktop.FileManager1) on the session bus, which may start it.
// When there is no session bus or no such service, opens the folder with the
// default handler for folders instead. Any other failure of the service is
// the call's error. Safe on any thread; blocks until the service answers.
Result<void> show_items_in_file_manager(const std::filesystem::path& folder,
                                        const std::vector<std::filesystem::path>& items);

}  // namespace kestor::desktop
