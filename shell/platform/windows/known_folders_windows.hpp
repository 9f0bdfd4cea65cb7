// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/families/known_folders.hpp"

// Where the well-known folders are on Windows. The mapping is pure; only the
// lookup of one system folder (SHGetKnownFolderPath, the temporary folder)
// asks the system.
namespace kestor::windows {

// The system folders the well-known folders are made of.
enum class SystemFolder {
  profile,        // FOLDERID_Profile
  roaming_data,   // FOLDERID_RoamingAppData
  local_data,     // FOLDERID_LocalAppData
  temp,           // GetTempPathW
  desktop,        // FOLDERID_Desktop
  documents,      // FOLDERID_Documents
  downloads,      // FOLDERID_Downloads
  pictures,       // FOLDERID_Pictures
  music,          // FOLDERID_Music
  videos,         // FOLDERID_Videos
  public_folder,  // FOLDERID_Public
  templates,      // FOLDERID_Templates
};

// Where one system folder is (UTF-8, absolute), or nothing when the system
// does not know it for this user.
using SystemFolderLookup = std::function<std::optional<std::string>(SystemFolder folder)>;

// Where `folder` is: its system folder, with `identifier` (and "logs" for
// the log folder) below it for the application's own folders; normalised.
// Fails with "the `<name>` directory is unknown" when the system folder is.
Result<std::string> resolve(KnownFolder folder, std::string_view identifier,
                            const SystemFolderLookup& lookup);

// The system's answer for `folder`.
std::optional<std::string> system_folder(SystemFolder folder);

}  // namespace kestor::windows
