// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kestor {

// The well-known folders that `resolve_directory` answers. The app_ ones are
// the application's own folders inside the per-user ones.
enum class KnownFolder {
  home,
  config,
  data,
  local_data,
  cache,
  temp,
  desktop,
  document,
  download,
  picture,
  audio,
  video,
  public_share,
  template_,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
};

// The name page script uses for each folder ("appData", "document", ...), in
// the order of the enumeration.
std::span<const std::string_view> known_folder_names();
std::string_view known_folder_name(KnownFolder folder);
// Exact, case-sensitive.
std::optional<KnownFolder> parse_known_folder(std::string_view name);

// Answers where a folder is for the user running the program, as an absolute
// path; the application's own folders are named after `identifier`. Fails
// with a text for the page when the folder is not known. Called on a worker
// thread.
using FolderLocator =
    std::function<Result<std::string>(KnownFolder folder, std::string_view identifier)>;

// The platform's locator, reading the process's environment.
FolderLocator default_folder_locator();

}  // namespace kestor
