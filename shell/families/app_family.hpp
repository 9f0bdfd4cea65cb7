// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string_view>

#include "access/catalogue.hpp"
#include "manifest/version.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/families/app_listeners.hpp"

namespace kestor {

// The version of the window shell itself, answered by `perch_version`. It
// follows the project version.
inline constexpr std::string_view shell_version = manifest::project_version;

// The `app` family: the application's name, version and identifier from the
// manifest, the shell's version, how the program was installed, whether it
// can open more windows, and application-level listener registration, kept
// in `listeners` for the event family to deliver to.
std::unique_ptr<Facility> make_app_family(std::shared_ptr<AppListeners> listeners);
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue app_catalogue();

}  // namespace kestor
