// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "access/catalogue.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/engine/resource_table.hpp"

namespace kestor {

// The `resources` family: `close {rid}` releases one handle of the calling
// web view. It also owns the handles' lifetime: every handle a page held is
// released when its page is replaced or its window is destroyed.
std::unique_ptr<Facility> make_resources_family(std::shared_ptr<ResourceTable> table);
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue resources_catalogue();

}  // namespace kestor
