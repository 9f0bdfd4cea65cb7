// SPDX-License-Identifier: MIT
#pragma once

namespace kestor {

// What a page may ask the user for through the engine.
enum class PagePermission {
  notifications,
};

}  // namespace kestor
