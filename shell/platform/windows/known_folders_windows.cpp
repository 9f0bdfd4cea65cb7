// SPDX-License-Identifier: MIT
#include "shell/platform/windows/known_folders_windows.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <array>

#include "shell/families/path_ops.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::windows {
namespace {

// A folder's location as up to three path parts, outermost first. place_of() fills it in without
// asking the system, and resolve() looks up the base and joins the parts. The defaults let a plain
// folder name its base alone.
struct Place {
  SystemFolder base;
  bool own = false;          // the application's folder inside `base`
  std::string_view below{};  // and this folder inside that
};

// Roaming data is what follows the user between machines (configuration,
// data); local data stays on this one (caches, logs, the web profile).
Place place_of(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::home:
      return {SystemFolder::profile};
    case KnownFolder::config:
      return {SystemFolder::roaming_data};
    case KnownFolder::data:
      return {SystemFolder::roaming_data};
    case KnownFolder::local_data:
      return {SystemFolder::local_data};
    case KnownFolder::cache:
      return {SystemFolder::local_data};
    case KnownFolder::temp:
      return {SystemFolder::temp};
    case KnownFolder::desktop:
      return {SystemFolder::desktop};
    case KnownFolder::document:
      return {SystemFolder::documents};
    case KnownFolder::download:
      return {SystemFolder::downloads};
    case KnownFolder::picture:
      return {SystemFolder::pictures};
    case KnownFolder::audio:
      return {SystemFolder::music};
    case KnownFolder::video:
      return {SystemFolder::videos};
    case KnownFolder::public_share:
      return {SystemFolder::public_folder};
    case KnownFolder::template_:
      return {SystemFolder::templates};
    case KnownFolder::app_config:
      // The same place as app_data below, so a configuration file and a data file of one name
      // would be the same file.
      return {SystemFolder::roaming_data, true};
    case KnownFolder::app_data:
      return {SystemFolder::roaming_data, true};
    case KnownFolder::app_local_data:
      return {SystemFolder::local_data, true};
    case KnownFolder::app_cache:
      // Shared with app_local_data, and the log folder lies inside it. Emptying this folder as a
      // whole would therefore take local data and logs along with the cache.
      return {SystemFolder::local_data, true};
    case KnownFolder::app_log:
      return {SystemFolder::local_data, true, "logs"};
  }
  return {SystemFolder::profile};
}

// Null for `temp`, which has no folder id here. system_folder() dereferences the result unchecked,
// so it handles `temp` before it calls this, and a new enumerator needs a case here too.
const KNOWNFOLDERID* folder_id(SystemFolder folder) {
  switch (folder) {
    case SystemFolder::profile:
      return &FOLDERID_Profile;
    case SystemFolder::roaming_data:
      return &FOLDERID_RoamingAppData;
    case SystemFolder::local_data:
      return &FOLDERID_LocalAppData;
    case SystemFolder::desktop:
      return &FOLDERID_Desktop;
    case SystemFolder::documents:
      return &FOLDERID_Documents;
    case SystemFolder::downloads:
      return &FOLDERID_Downloads;
    case SystemFolder::pictures:
      return &FOLDERID_Pictures;
    case SystemFolder::music:
      return &FOLDERID_Music;
    case SystemFolder::videos:
      return &FOLDERID_Videos;
    case SystemFolder::public_folder:
      return &FOLDERID_Public;
    case SystemFolder::templates:
      return &FOLDERID_Templates;
    case SystemFolder::temp:
      break;
  }
  return nullptr;
}

std::optional<std::string> temp_folder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // On success the length leaves out the terminating null. When the buffer is too small, it is the
  // size needed, so a value that reaches the buffer's size means that no path was written.
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  buffer.resize(length);
  return narrow(buffer);
}

}  // namespace

Result<std::string> resolve(KnownFolder folder, std::string_view identifier,
                            const SystemFolderLookup& lookup) {
  const Place place = place_of(folder);
  const auto base = lookup(place.base);
  // A relative answer counts as unknown too, since joining it would give a path that depends on
  // the current directory.
  if (!base || !path_ops::is_absolute(*base))
    return make_error("the `" + std::string(known_folder_name(folder)) + "` directory is unknown");
  // For app_log with the identifier "org.sample" the parts are the local data folder, "org.sample"
  // and "logs"; for desktop, only the first is filled. They are views, so `base` has to live until
  // the join is done.
  const std::array<std::string_view, 3> parts = {*base, place.own ? identifier : "", place.below};
  return path_ops::join(parts);
}

std::optional<std::string> system_folder(SystemFolder folder) {
  if (folder == SystemFolder::temp) return temp_folder();
  wchar_t* path = nullptr;
  // The system allocates the path. It is converted before it is freed, and the free runs after a
  // failure as well, where a null pointer is harmless.
  const HRESULT result = SHGetKnownFolderPath(*folder_id(folder), KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::string> found;
  if (SUCCEEDED(result) && path != nullptr) found = narrow(path);
  CoTaskMemFree(path);
  return found;
}

}  // namespace kestor::windows

namespace kestor {

FolderLocator default_folder_locator() {
  return [](KnownFolder folder, std::string_view identifier) {
    // Nothing is remembered between calls: each one asks the system again, and so follows a folder
    // that the user moves while the program runs.
    return windows::resolve(folder, identifier, &windows::system_folder);
  };
}

}  // namespace kestor
