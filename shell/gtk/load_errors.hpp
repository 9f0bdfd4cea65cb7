// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <optional>
#include <string>

#include "shell/engine/load_failure.hpp"

namespace kestor::gtk {

// The cause of a failed top-level load as WebKitGTK reports it, or nothing
// when the failure is not about reaching the server (a load cancelled by
// another, refused by policy, or of a scheme the engine does not fetch).
// WebKitGTK hands on the network library's error with its domain and code.
std::optional<LoadFailureCause> classify_load_error(const GError* error);

// The error's text with its domain and code, for standard error.
std::string describe_load_error(const GError* error);

}  // namespace kestor::gtk
