// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string_view>

#include "access/catalogue.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/engine/resource_table.hpp"

namespace kestor {

// The event a page gets when the user activates one of its menu items:
// payload {id}.
inline constexpr std::string_view menu_event_name = "kestor://menu-event";

// The `menu` family: menus, submenus and items made and changed by page
// script (each a handle in `table`), shown as a window's menu bar or as a
// popup by the backend's MenuBackend. Item activations reach pages as
// `menu_event_name`.
std::unique_ptr<Facility> make_menu_family(std::shared_ptr<ResourceTable> table);
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue menu_catalogue();

}  // namespace kestor
