// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include <boost/url/parse.hpp>

#include "access/origin.hpp"
#include "access/permission_table.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/bridge/facility.hpp"

namespace kestor::testing_support {

// The dispatcher as the application assembles it: run key `key`, pages of
// `panel`'s origin local, no served schemes.
inline Dispatcher make_dispatcher(std::string_view key, const access::PermissionTable& permissions,
                                  const FacilityList& facilities, std::string_view panel) {
  return Dispatcher(std::string(key), permissions,
                    access::OriginTest(boost::urls::parse_absolute_uri(panel).value(), {}),
                    facilities);
}

}  // namespace kestor::testing_support
