// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "access/permission_table.hpp"
#include "base/result.hpp"

namespace kestor::access {

// One scope entry of the opener family: the addresses it covers (`url`, a glob
// pattern matched against the whole address) and which programs a call may
// name to open them with (`app`).
struct UrlEntry {
  enum class AppRule {
    unnamed_only,  // `app` absent or null: only calls that name no program
    any,           // true: any call
    never,         // false: no call
    exactly,       // a string: only calls that name exactly that program
  };

  std::string url;
  AppRule app = AppRule::unnamed_only;
  std::string app_name;  // for AppRule::exactly

  // Reads a scope entry: an object with a string `url` and an optional `app`
  // that is null, a boolean or a string. Anything else is an error, so a
  // malformed scope never silently allows or denies.
  static Result<UrlEntry> from_json(const boost::json::value& value);

  // Whether this entry covers opening `url` with `with` (nullopt: the call
  // names no program).
  bool matches(std::string_view url, std::optional<std::string_view> with) const;
};

using UrlScope = TypedScope<UrlEntry>;

// Whether `url` may be opened with `with` under `scopes`, taken together: a
// matching deny entry of any scope refuses; otherwise a matching allow entry
// of any scope allows; otherwise the call is refused.
bool url_allowed(std::span<const UrlScope* const> scopes, std::string_view url,
                 std::optional<std::string_view> with);

// "Not allowed to open url <url>", then " with <program>" when one was named.
std::string url_refusal_text(std::string_view url, std::optional<std::string_view> with);

}  // namespace kestor::access
