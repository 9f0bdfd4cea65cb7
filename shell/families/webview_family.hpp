// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "access/catalogue.hpp"
#include "shell/bridge/facility.hpp"

namespace kestor {

// The `webview` family: the web views that exist, one web view's area
// within its window (physical pixels) and its developer tools. Each window
// holds one web view under the window's label. Commands about one web view
// take an optional `label` naming it; without one they ask about the
// calling web view.
std::unique_ptr<Facility> make_webview_family();
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue webview_catalogue();

}  // namespace kestor
