// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "access/catalogue.hpp"
#include "access/permission_table.hpp"
#include "shell/bridge/facility.hpp"

namespace kestor {

// The link-opening family `opener`: open_url and reveal_item_in_dir, and
// the click interception page script.
std::unique_ptr<Facility> make_opener_family();
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue opener_catalogue();

// Whether the opener's family scope lets `url` go to the default handler,
// with no program named: the check open_url makes for a grant without a
// scope of its own. A malformed scope allows nothing.
bool opener_allows(const access::PermissionTable& permissions, std::string_view url);

// Hands `url` to the desktop's default handler on the worker pool, the way
// open_url does; a failure is written to standard error.
void open_with_default_handler(FacilityHost& host, std::string url);

}  // namespace kestor
