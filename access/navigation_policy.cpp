// SPDX-License-Identifier: MIT
#include "access/navigation_policy.hpp"

#include <array>
#include <utility>

#include <boost/url/parse.hpp>

namespace kestor::access {
namespace {

// What the engine shows as a page of its own.
constexpr std::array<std::string_view, 3> page_schemes = {"http", "https", "blob"};
// What frames load as well: blank and srcdoc documents, data and script.
constexpr std::array<std::string_view, 3> frame_schemes = {"about", "data", "javascript"};

bool is_one_of(std::string_view scheme, auto const& schemes) {
  for (const auto item : schemes)
    if (item == scheme) return true;
  return false;
}

// The scheme as the engine reports it (lower case); empty when the address
// does not parse.
std::string_view scheme_of(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  return parsed->scheme();
}

// Whether `url` has the same origin as the page at `page`.
bool same_origin(std::string_view url, std::string_view page) {
  const auto parsed = boost::urls::parse_uri(page);
  if (!parsed) return false;
  return OriginTest(*parsed, {}).classify(url).is_local();
}

NavigationDecision refuse(std::string reason) {
  return {NavigationVerdict::refuse, std::move(reason)};
}

}  // namespace

NavigationPolicy::NavigationPolicy(OriginTest panel,
                                   std::function<bool(std::string_view)> may_open_externally)
    : m_panel(std::move(panel)), m_may_open_externally(std::move(may_open_externally)) {}

bool NavigationPolicy::on_panel(std::string_view url) const {
  return m_panel.classify(url).is_local();
}

NavigationDecision NavigationPolicy::decide(const Navigation& navigation) const {
  const auto scheme = scheme_of(navigation.target);
  if (!is_one_of(scheme, page_schemes) && !is_one_of(scheme, frame_schemes)) {
    if (navigation.user_gesture && m_may_open_externally &&
        m_may_open_externally(navigation.target))
      return {NavigationVerdict::open_externally, {}};
    return refuse("the window cannot show this address");
  }
  if (navigation.frame == Navigation::Frame::top) return decide_top(navigation, scheme);
  return {};
}

NavigationDecision NavigationPolicy::decide_top(const Navigation& navigation,
                                                std::string_view scheme) const {
  if (!is_one_of(scheme, page_schemes)) return refuse("the window cannot show this address");
  // The shell, history, or a load whose initiator is judged with its response.
  if (navigation.initiator != Navigation::Initiator::document) return {};
  if (const auto& from = navigation.initiator_url) {
    if (on_panel(*from) || same_origin(*from, navigation.shown)) return {};
    return refuse("started by another site's frame (" + *from + ")");
  }
  if (on_panel(navigation.target)) return {};
  return refuse("started by an unknown document");
}

}  // namespace kestor::access
