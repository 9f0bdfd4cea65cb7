// SPDX-License-Identifier: MIT
#include "access/new_window_policy.hpp"

#include <array>
#include <string>
#include <utility>

#include <boost/url/parse.hpp>

namespace kestor::access {
namespace {

// What the default handler may be given.
constexpr std::array<std::string_view, 4> external_schemes = {"http", "https", "mailto", "tel"};

bool is_external_scheme(std::string_view scheme) {
  for (const auto item : external_schemes)
    if (item == scheme) return true;
  return false;
}

// The scheme in lower case: the letters, digits, "+", "-" and "." before the
// first colon, led by a letter; empty when there is none. By hand: a
// javascript: address need not parse as a URI to run.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (const char c : url.substr(0, colon)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (scheme.empty() || !other)) return {};
    scheme += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme;
}

NewWindowDecision refuse(std::string reason) {
  return {NewWindowVerdict::refuse, std::move(reason)};
}

}  // namespace

NewWindowPolicy::NewWindowPolicy(std::function<bool(std::string_view)> may_open_externally)
    : m_may_open_externally(std::move(may_open_externally)) {}

NewWindowDecision NewWindowPolicy::decide(const NewWindowRequest& request) const {
  using Source = NewWindowRequest::Source;
  if (request.other_click)
    return refuse("a click with another button, or with Alt or Meta held, opens no window");
  if (request.target.empty() || request.target == "about:blank") {
    if (request.source == Source::script || request.source == Source::unknown)
      return {NewWindowVerdict::open_popup, {}};
    return refuse("a blank window is opened for a script's popup only");
  }
  const auto scheme = scheme_of(request.target);
  if (scheme.empty()) return refuse("not a valid address");
  if (!is_external_scheme(scheme))
    return refuse("no window is opened for " + scheme + ": addresses");
  if (!boost::urls::parse_uri(request.target)) return refuse("not a valid address");
  if (!m_may_open_externally || !m_may_open_externally(request.target))
    return refuse("the opener's URL entries do not allow this address");
  if (!request.user_gesture) return refuse("asked by a script without the user's action");
  return {NewWindowVerdict::open_externally, {}};
}

}  // namespace kestor::access
