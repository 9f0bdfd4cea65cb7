// SPDX-License-Identifier: MIT
#include "shell/platform/posix/graphics_device.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace kestor {
namespace {

bool any_entry_named(const std::filesystem::path& folder,
                     std::initializer_list<std::string_view> prefixes) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A missing or unreadable folder sets `error` here instead of throwing, and counts as no match.
  if (error) return false;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // A name must go on past the prefix: "card0" matches "card", a bare "card" does not.
    for (const auto prefix : prefixes)
      if (name.size() > prefix.size() && name.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

bool has_graphics_device(const std::filesystem::path& dev) {
  // The second scan covers `dev` itself, not its dri folder, and runs only when the first finds
  // nothing.
  return any_entry_named(dev / "dri", {"renderD", "card"}) || any_entry_named(dev, {"nvidia"});
}

}  // namespace kestor
