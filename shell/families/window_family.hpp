// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

#include "access/catalogue.hpp"
#include "base/result.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/engine/engine.hpp"
#include "shell/families/window_json.hpp"

namespace kestor {

// The `window` family: queries of a window's title, geometry, flags, theme
// and monitor, the monitors and the pointer, and the maximize toggle.
// Commands about one window take an optional `label` naming it; without one
// they ask about the calling window. Geometry is in physical pixels.
std::unique_ptr<Facility> make_window_family();
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue window_catalogue();

// The window or web view named by the call's optional string argument
// `label`, or the caller's own (`fallback`) when there is none. `kind`
// ("window", "webview") names what was looked for in the error text.
Result<Window*> find_labelled(const Backend& backend, const CommandRequest& request,
                              std::string_view command, std::string_view fallback,
                              std::string_view kind);

}  // namespace kestor
