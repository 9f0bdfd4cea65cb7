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

NewWindowDecision refuse(std::string reason) {
  return {NewWindowVerdict::refuse, std::move(reason)};
}

}  // namespace

NewWindowPolicy::NewWindowPolicy(std::function<bool(std::string_view)> may_open_externally)
    : m_may_open_externally(std::move(may_open_externally)) {}

NewWindowDecision NewWindowPolicy::decide(const NewWindowRequest& request) const {
  using Source = NewWindowRequest::Source;
  if (request.target.empty() || request.target == "about:blank") {
    if (request.source == Source::script || request.source == Source::unknown)
      return {NewWindowVerdict::open_popup, {}};
    return refuse("a blank window is opened for a script's popup only");
  }
  const auto parsed = boost::urls::parse_uri(request.target);
  if (!parsed) return refuse("not a valid address");
  // The engine reports schemes in lower case; a page's own text may not be.
  std::string scheme(parsed->scheme());
  for (auto& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!is_external_scheme(scheme)) return refuse("no window is opened for " + scheme + ": addresses");
  if (!m_may_open_externally || !m_may_open_externally(request.target))
    return refuse("the opener's URL entries do not allow this address");
  if (!request.user_gesture) return refuse("asked by a script without the user's action");
  return {NewWindowVerdict::open_externally, {}};
}

}  // namespace kestor::access
