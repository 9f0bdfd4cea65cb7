// SPDX-License-Identifier: MIT
#include "app/window_url.hpp"

#include <boost/url/parse.hpp>

namespace kestor::app {

Result<boost::urls::url> window_address(const manifest::WindowUrl& url,
                                        boost::urls::url_view base) {
  if (const auto* external = std::get_if<manifest::ExternalUrl>(&url)) return external->url;
  const auto& path = std::get<manifest::AppPath>(url).path;
  if (path == "index.html") return boost::urls::url(base);
  auto reference = boost::urls::parse_uri_reference(path);
  if (!reference) return make_error("invalid app path '" + path + "': " + reference.error().message());
  boost::urls::url resolved;
  if (auto rc = boost::urls::resolve(base, *reference, resolved); !rc)
    return make_error("cannot resolve app path '" + path + "': " + rc.error().message());
  return resolved;
}

}  // namespace kestor::app
