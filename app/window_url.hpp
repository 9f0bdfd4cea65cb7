// SPDX-License-Identifier: MIT
#pragma once

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "base/result.hpp"
#include "manifest/manifest.hpp"

namespace kestor::app {

// The address a window loads: the app path "index.html" is the base itself;
// any other app path is resolved against the base as a relative reference
// (RFC 3986); an external address is used unchanged.
Result<boost::urls::url> window_address(const manifest::WindowUrl& url, boost::urls::url_view base);

}  // namespace kestor::app
