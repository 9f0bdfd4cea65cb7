// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <vector>

#include "access/catalogue.hpp"
#include "access/permission_table.hpp"
#include "shell/bridge/facility.hpp"

namespace kestor {

// The shell's built-in command families, in registration order: path, event,
// window, webview, app, resources, image, menu. Link opening (`opener`) is
// registered on its own, before them.
std::vector<std::unique_ptr<Facility>> make_builtin_families();

// The application's permission catalogue, one entry per family in name
// order: the built-in families and link opening, each from its own command
// table, and `tray`, which is granted though start-up registers no facility
// to answer it.
const std::vector<access::FamilyCatalogue>& application_catalogue();

// The application's grant: every family's default set, to local pages in
// window main.
const access::Capability& application_capability();

// The application's table: application_catalogue() granted to
// application_capability().
std::unique_ptr<access::PermissionTable> make_permission_table();

}  // namespace kestor
