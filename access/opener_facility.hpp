// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "shell/facility.hpp"

namespace kestor::access {

// The link-opening facility `opener`: open_url and reveal_item_in_dir, and
// the click interception page script.
std::unique_ptr<Facility> make_opener_facility();

}  // namespace kestor::access
