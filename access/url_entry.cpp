// SPDX-License-Identifier: MIT
#include "access/url_entry.hpp"

#include <algorithm>

#include <boost/json/serialize.hpp>

#include "access/glob.hpp"

namespace kestor::access {

Result<UrlEntry> UrlEntry::from_json(const boost::json::value& value) {
  const auto* object = value.if_object();
  // A value that is no object leaves url null, so it shares the error below with an object that
  // lacks `url`.
  const boost::json::value* url = object != nullptr ? object->if_contains("url") : nullptr;
  if (url == nullptr || !url->is_string())
    return make_error("invalid opener scope entry, expected an object with a string `url`: " +
                      boost::json::serialize(value));
  UrlEntry entry;
  entry.url = std::string(url->get_string());
  // Null is treated like an absent `app`: both keep the default rule, unnamed_only.
  if (const auto* app = object->if_contains("app"); app != nullptr && !app->is_null()) {
    if (const auto* flag = app->if_bool()) {
      entry.app = *flag ? AppRule::any : AppRule::never;
    } else if (const auto* name = app->if_string()) {
      entry.app = AppRule::exactly;
      entry.app_name = std::string(*name);
    } else {
      return make_error(
          "invalid opener scope entry, expected `app` to be null, a boolean or a string: " +
          boost::json::serialize(value));
    }
  }
  return entry;
}

// An absent program differs from an empty name: nullopt satisfies unnamed_only, while a present
// but empty name does not.
bool UrlEntry::matches(std::string_view address, std::optional<std::string_view> with) const {
  bool app_accepted = false;
  switch (app) {
    case AppRule::unnamed_only:
      app_accepted = !with.has_value();
      break;
    case AppRule::any:
      app_accepted = true;
      break;
    case AppRule::never:
      app_accepted = false;
      break;
    case AppRule::exactly:
      app_accepted = with.has_value() && *with == app_name;
      break;
  }
  // Both halves must hold, for deny entries as well: a deny entry without `app` covers only calls
  // that name no program.
  return app_accepted && glob_match(url, address);
}

bool url_allowed(std::span<const UrlScope* const> scopes, std::string_view url,
                 std::optional<std::string_view> with) {
  const auto any_matches = [&](const std::vector<UrlEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const UrlEntry& entry) { return entry.matches(url, with); });
  };
  // Every deny list is read before the first allow list. With one merged loop, an allow entry in
  // the first scope would win over a deny entry for the same address in the second.
  for (const UrlScope* scope : scopes)
    if (any_matches(scope->deny)) return false;
  for (const UrlScope* scope : scopes)
    if (any_matches(scope->allow)) return true;
  // Reached also when there are no scopes or only empty ones, so an address needs an explicit
  // allow entry.
  return false;
}

std::string url_refusal_text(std::string_view url, std::optional<std::string_view> with) {
  std::string text = "Not allowed to open url ";
  text.append(url);
  if (with) text.append(" with ").append(*with);
  return text;
}

}  // namespace kestor::access
