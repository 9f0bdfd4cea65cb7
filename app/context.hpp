// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "access/permission_table.hpp"
#include "manifest/manifest.hpp"

namespace kestor::app {

// Everything the compiled-in configuration holds, built once on the context
// creation thread and read-only afterwards.
struct AppContext {
  manifest::AppManifest manifest;
  manifest::PackageInfo package;
  manifest::Icon default_window_icon;
  std::unique_ptr<access::PermissionTable> permissions;
  manifest::AssetSet assets;
  // The script that would expose the shell's API as a global object: none.
  std::optional<std::string> global_api_script;
};

// The context factory. Its only failure is fatal on the calling thread.
AppContext make_context();

}  // namespace kestor::app
