// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <vector>

#include "shell/bridge/facility.hpp"

namespace kestor {

// The shell's built-in command families, in registration order: path, event,
// window, webview, app, resources, image, menu.
std::vector<std::unique_ptr<Facility>> make_builtin_families();

}  // namespace kestor
