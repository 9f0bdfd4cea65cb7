// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/families/known_folders.hpp"

// Where the well-known folders are on a freedesktop.org system: the base
// folders from the XDG_*_HOME variables, the user's folders (desktop,
// documents, ...) from user-dirs.dirs. The resolver is pure; only
// read_xdg_environment() looks at the process.
namespace kestor::xdg {

struct Environment {
  // HOME when it is absolute, else the home of the user's password entry.
  std::optional<std::string> home;
  // XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, TMPDIR.
  std::map<std::string, std::string, std::less<>> variables;
  // The text of $XDG_CONFIG_HOME/user-dirs.dirs; empty when there is none.
  std::string user_dirs;
};

// The folder `key` (such as "XDG_DOCUMENTS_DIR") names in a user-dirs.dirs
// text, with a leading $HOME replaced by `home`. The last valid line for the
// key wins; a value that is neither absolute nor under $HOME is ignored.
std::optional<std::string> find_user_dir(std::string_view user_dirs, std::string_view key,
                                         std::string_view home);

// Where `folder` is, normalised. Variables that are empty or relative are
// ignored, as the XDG base directory rules ask.
Result<std::string> resolve(KnownFolder folder, std::string_view identifier,
                            const Environment& environment);

// The environment of this process and user.
Environment read_environment();

}  // namespace kestor::xdg
