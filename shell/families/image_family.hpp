// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "shell/bridge/facility.hpp"
#include "shell/engine/resource_table.hpp"

namespace kestor {

// The `image` family: images made from RGBA pixels (`new`), from encoded
// bytes (`from_bytes`) or from a file (`from_path`), decoded by the system
// services, and read back (`rgba`, `size`). Each image is a handle in
// `table`.
std::unique_ptr<Facility> make_image_family(std::shared_ptr<ResourceTable> table);

}  // namespace kestor
