// SPDX-License-Identifier: MIT
#include "app/window_url.hpp"

#include <boost/url/parse.hpp>

namespace kestor::app {
namespace {

// RFC 3986 section 5.2.4; ".." above the root is dropped, as browsers do.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Leaves the second slash in place as the start of the next segment: "/./a" becomes "/a".
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // The slash after the dots starts the next segment. With "/a/b" in output and "/../c" in
      // input, input becomes "/c" and output is cut to "/a", which ends as "/a/c".
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const auto cut = output.rfind('/');
      output.erase(cut == std::string::npos ? 0 : cut);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search steps over a leading slash; otherwise it would find position 0, move nothing
      // and loop forever. Each pass moves one segment together with the slash before it.
      const auto next = input.find('/', input.front() == '/' ? 1 : 0);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view{} : input.substr(next);
    }
  }
  return output;
}

}  // namespace

Result<boost::urls::url> window_address(const manifest::WindowUrl& url,
                                        boost::urls::url_view base) {
  if (const auto* external = std::get_if<manifest::ExternalUrl>(&url)) return external->url;
  const auto& path = std::get<manifest::AppPath>(url).path;
  if (path == "index.html") return boost::urls::url(base);
  auto reference = boost::urls::parse_uri_reference(path);
  if (!reference)
    return make_error("invalid app path '" + path + "': " + reference.error().message());
  boost::urls::url resolved;
  if (auto rc = boost::urls::resolve(base, *reference, resolved); !rc)
    return make_error("cannot resolve app path '" + path + "': " + rc.error().message());
  // Works on the encoded path, so an escaped slash (%2F) stays inside its segment and is not taken
  // for a separator.
  resolved.set_encoded_path(remove_dot_segments(resolved.encoded_path()));
  return resolved;
}

}  // namespace kestor::app
