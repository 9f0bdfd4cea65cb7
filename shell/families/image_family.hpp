// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "access/catalogue.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/engine/resource_table.hpp"

namespace kestor {

// The `image` family: images made from RGBA pixels (`new`), from encoded
// bytes (`from_bytes`) or from a file (`from_path`), decoded by the system
// services, and read back (`rgba`, `size`). Each image is a handle in
// `table`.
std::unique_ptr<Facility> make_image_family(std::shared_ptr<ResourceTable> table);
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue image_catalogue();

}  // namespace kestor
