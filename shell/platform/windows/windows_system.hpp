// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "shell/engine/system.hpp"

namespace kestor::windows {

// The operating-system services on Windows: the shell's execute operation,
// the file manager, known folders, the user's languages, WIC image decoding
// and the system's random source. Safe from any thread.
std::unique_ptr<SystemServices> make_system_services();

}  // namespace kestor::windows
