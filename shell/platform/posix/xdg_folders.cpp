// SPDX-License-Identifier: MIT
#include "shell/platform/posix/xdg_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/families/path_ops.hpp"

namespace kestor::xdg {
namespace {

// Finds the well-known folders in two stages. First read_environment takes a snapshot of the home
// folder, the variables and the user-dirs text; then resolve picks a rule for the requested folder
// and works from that snapshot alone. Base folders come from a variable or a default below home,
// user folders from the parsed text, and application folders add the identifier to a base folder.
// The snapshot step itself calls resolve to find the settings file, so its home and variables must
// be filled in before that.
constexpr std::string_view home_variable = "$HOME";

std::string_view trim_front(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The double-quoted value at the start of `text`, backslash escapes undone;
// nothing when the quotes do not close.
std::optional<std::string> quoted_value(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    // Whatever follows the closing quote on the line is ignored.
    if (c == '"') return value;
    // The escaped character is taken as it is, so an escaped quote does not end the value. A
    // backslash at the very end has nothing to escape and the value stays unclosed.
    if (c == '\\' && i + 1 < text.size()) {
      value.push_back(text[++i]);
      continue;
    }
    value.push_back(c);
  }
  return std::nullopt;
}

// Treats unset, empty and relative values alike, as missing, so that callers have a single
// fallback case.
std::optional<std::string> absolute_variable(const Environment& environment,
                                             std::string_view name) {
  const auto it = environment.variables.find(name);
  if (it == environment.variables.end() || !path_ops::is_absolute(it->second)) return std::nullopt;
  return it->second;
}

// Checks for an absolute path again, because the password entry's folder is stored without that
// check.
Result<std::string> home_folder(const Environment& environment) {
  if (!environment.home || !path_ops::is_absolute(*environment.home))
    return make_error("the home directory is unknown");
  return path_ops::normalize(*environment.home);
}

// A base folder: its variable when usable, else `fallback` inside home.
Result<std::string> base_folder(const Environment& environment, std::string_view variable,
                                std::string_view fallback) {
  // A usable variable wins before home is looked at, so it works even when home is unknown.
  if (auto value = absolute_variable(environment, variable)) return path_ops::normalize(*value);
  auto home = home_folder(environment);
  if (!home) return home;
  // The views point into `home`, which must live until join has built its own string.
  const std::array<std::string_view, 2> parts = {*home, fallback};
  return path_ops::join(parts);
}

struct UserDir {
  KnownFolder folder;
  std::string_view key;
};

// Ties each user folder to its key in user-dirs.dirs. A folder missing from this table could not
// be found through the settings.
constexpr std::array<UserDir, 8> user_dir_keys = {{
    {KnownFolder::desktop, "XDG_DESKTOP_DIR"},
    {KnownFolder::document, "XDG_DOCUMENTS_DIR"},
    {KnownFolder::download, "XDG_DOWNLOAD_DIR"},
    {KnownFolder::picture, "XDG_PICTURES_DIR"},
    {KnownFolder::audio, "XDG_MUSIC_DIR"},
    {KnownFolder::video, "XDG_VIDEOS_DIR"},
    {KnownFolder::public_share, "XDG_PUBLICSHARE_DIR"},
    {KnownFolder::template_, "XDG_TEMPLATES_DIR"},
}};

// Home is required even if the settings give an absolute path, since it is fetched before the
// lookup.
Result<std::string> user_folder(KnownFolder folder, const Environment& environment) {
  auto home = home_folder(environment);
  if (!home) return home;
  for (const auto& entry : user_dir_keys) {
    if (entry.folder != folder) continue;
    if (auto dir = find_user_dir(environment.user_dirs, entry.key, *home))
      return path_ops::normalize(*dir);
  }
  // Desktops show ~/Desktop when nothing else is set; the other folders
  // exist only where the user's settings name them.
  if (folder == KnownFolder::desktop) {
    const std::array<std::string_view, 2> parts = {*home, "Desktop"};
    return path_ops::join(parts);
  }
  return make_error("the `" + std::string(known_folder_name(folder)) +
                    "` directory is not set up for this user");
}

// Passes a failed base on unchanged. Empty parts vanish in join: base "/home/u/.config" with "app"
// gives "/home/u/.config/app", and an empty identifier gives the base itself.
Result<std::string> inside(Result<std::string> base, std::string_view identifier,
                           std::string_view below = {}) {
  if (!base) return base;
  const std::array<std::string_view, 3> parts = {*base, identifier, below};
  return path_ops::join(parts);
}

}  // namespace

// Reads the text line by line without a shell, skipping what it cannot use. The search goes on
// after a match, so a later valid line replaces an earlier one, while a later invalid line leaves
// it in place.
std::optional<std::string> find_user_dir(std::string_view user_dirs, std::string_view key,
                                         std::string_view home) {
  std::optional<std::string> found;
  while (!user_dirs.empty()) {
    const auto end = user_dirs.find('\n');
    auto line = trim_front(user_dirs.substr(0, end));
    // Consumes the line before any check, so that each `continue` below still moves on; a last
    // line without a newline empties the text.
    user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);

    if (!line.starts_with(key)) continue;
    line = trim_front(line.substr(key.size()));
    // Also turns away longer keys with the same beginning: for "XDG_DESKTOP_DIR_OLD=" the rest
    // starts with "_", not "=".
    if (line.empty() || line.front() != '=') continue;
    auto value = quoted_value(trim_front(line.substr(1)));
    if (!value) continue;
    std::string_view text = *value;
    if (text.starts_with(home_variable)) {
      const auto rest = text.substr(home_variable.size());
      // Only "$HOME" itself or "$HOME/..." counts; "$HOMEWORK/x" names another variable and is
      // skipped.
      if (!rest.empty() && rest.front() != '/') continue;
      found = std::string(home) + std::string(rest);
    } else if (path_ops::is_absolute(text)) {
      // `text` looks into `value`, so it must not be used after this move.
      found = std::move(*value);
    }
  }
  return found;
}

Result<std::string> resolve(KnownFolder folder, std::string_view identifier,
                            const Environment& environment) {
  switch (folder) {
    case KnownFolder::home:
      return home_folder(environment);
    case KnownFolder::config:
      return base_folder(environment, "XDG_CONFIG_HOME", ".config");
    case KnownFolder::data:
    case KnownFolder::local_data:
      return base_folder(environment, "XDG_DATA_HOME", ".local/share");
    case KnownFolder::cache:
      return base_folder(environment, "XDG_CACHE_HOME", ".cache");
    case KnownFolder::temp:
      // The temporary folder does not depend on home, so this case succeeds even when home is
      // unknown.
      if (auto value = absolute_variable(environment, "TMPDIR")) return path_ops::normalize(*value);
      return std::string("/tmp");
    case KnownFolder::desktop:
    case KnownFolder::document:
    case KnownFolder::download:
    case KnownFolder::picture:
    case KnownFolder::audio:
    case KnownFolder::video:
    case KnownFolder::public_share:
    case KnownFolder::template_:
      return user_folder(folder, environment);
    case KnownFolder::app_config:
      return inside(base_folder(environment, "XDG_CONFIG_HOME", ".config"), identifier);
    case KnownFolder::app_data:
    case KnownFolder::app_local_data:
      return inside(base_folder(environment, "XDG_DATA_HOME", ".local/share"), identifier);
    case KnownFolder::app_cache:
      return inside(base_folder(environment, "XDG_CACHE_HOME", ".cache"), identifier);
    case KnownFolder::app_log:
      // Logs are state data in the XDG base directory rules.
      return inside(base_folder(environment, "XDG_STATE_HOME", ".local/state"), identifier, "logs");
  }
  // Reached only by a value outside the cases above.
  return make_error("unknown directory");
}

Environment read_environment() {
  Environment environment;
  // An unset, empty or relative HOME leads to the password entry instead.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    environment.home = home;
  } else {
    // The password entry is what login gave HOME in the first place.
    std::vector<char> buffer(16384);
    // The strings of `entry` lie in `buffer`, so the folder has to be copied out before the buffer
    // goes.
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with `found` null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
      environment.home = found->pw_dir;
  }
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
    // Values are stored unchecked; absolute_variable sorts out unusable ones later.
    if (const char* value = std::getenv(name)) environment.variables.emplace(name, value);
  }
  // Needs the home and variables set above. If no config folder can be found, or the file does not
  // open, `user_dirs` stays empty and only the desktop folder has a default.
  if (auto config = resolve(KnownFolder::config, {}, environment)) {
    std::ifstream file(*config + "/user-dirs.dirs", std::ios::binary);
    if (file)
      environment.user_dirs.assign(std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>());
  }
  return environment;
}

}  // namespace kestor::xdg

namespace kestor {

// Takes a new snapshot on each call, so changed variables or settings show at the next lookup, at
// the price of reading the file again.
FolderLocator default_folder_locator() {
  return [](KnownFolder folder, std::string_view identifier) {
    return xdg::resolve(folder, identifier, xdg::read_environment());
  };
}

}  // namespace kestor
