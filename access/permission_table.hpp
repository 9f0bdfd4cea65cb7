// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "access/origin.hpp"
#include "base/result.hpp"

namespace kestor::access {

// Which pages a grant is for: our own (local) pages, or remote pages whose
// address matches a glob pattern.
struct ExecutionContext {
  enum class Kind { local, remote };

  // A constructor rather than an aggregate: GCC 12 misreads aggregate
  // initialisation of the string member as a use before initialisation.
  ExecutionContext(Kind kind_ = Kind::local, std::string url_pattern_ = {})
      : kind(kind_), url_pattern(std::move(url_pattern_)) {}

  Kind kind;
  std::string url_pattern;  // remote only
};

// One permission of a command: from which pages, in which windows or web
// views (glob patterns on their labels), with which command scope.
struct Grant {
  ExecutionContext context;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope_key;
};

// Scope entries as the catalogue holds them; only the owning family knows
// what an entry means.
struct Scope {
  std::vector<boost::json::value> allow{};
  std::vector<boost::json::value> deny{};
};

// A scope converted into the owning family's own entry type.
template <class Entry>
struct TypedScope {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

// The bridge's channel-data fetch; it carries no page-chosen command and is
// never checked.
inline constexpr std::string_view channel_fetch_command = "plugin:__PERCH_CHANNEL__|fetch";

inline constexpr std::string_view plugin_prefix = "plugin:";

// Which native commands a page may call. Built once before the event loop
// starts and never changed; the only mutable state is the family-scope cache.
//
// Threading: every member may be called from any thread. One mutex guards the
// lookups and the scope cache; it is held only for a lookup and the copy of its
// result (and, once per family and entry type, for the scope conversion).
class PermissionTable {
 public:
  using CommandMap = std::map<std::string, std::vector<Grant>, std::less<>>;

  struct Contents {
    CommandMap allowed;  // full command name to its grants (never an empty list)
    CommandMap denied;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> family_scopes;
    // Whether the application lists permissions for its own commands; when
    // false, its own commands are checked only for remote pages.
    bool own_command_list = false;
  };

  explicit PermissionTable(Contents contents);
  PermissionTable(const PermissionTable&) = delete;
  PermissionTable& operator=(const PermissionTable&) = delete;

  // Whether a call of `command` must pass resolve() at all: "plugin:" commands
  // always except channel_fetch_command; the application's own commands only
  // from remote pages, or when the application lists permissions for them.
  bool check_applies(std::string_view command, const Origin& origin) const;

  // The grants that permit this call, or nullopt when it is refused. A denial
  // wins over everything; then the command must be allowed, with a grant
  // whose execution context matches the origin and whose window or web-view
  // patterns match the caller's labels.
  std::optional<std::vector<Grant>> resolve(std::string_view command, std::string_view window_label,
                                            std::string_view webview_label,
                                            const Origin& origin) const;

  // The rejection text of a refused call, the same whatever the reason.
  static std::string denial_text(std::string_view command);

  // The family's scope with each entry converted by `convert`. The conversion
  // runs on the first request for a family and entry type and is cached for
  // the run. A family without a scope gets empty lists. A failed conversion is
  // returned as the error and not cached, so the next request tries again.
  // `convert` runs under the table's lock: it must not call back into the table.
  template <class Entry>
  Result<std::shared_ptr<const TypedScope<Entry>>> family_scope(
      std::string_view family, Result<Entry> (*convert)(const boost::json::value&)) const;

  // The scope of a grant's scope key; empty lists for an unknown key.
  Scope command_scope(std::uint64_t key) const;

  // Read-only views, for tests and tools.
  std::vector<std::string> allowed_commands() const;  // in key order
  std::vector<std::string> denied_commands() const;   // in key order
  std::optional<std::vector<Grant>> allowed_grants(std::string_view command) const;
  std::optional<Scope> raw_family_scope(std::string_view family) const;
  std::vector<std::string> scoped_families() const;  // in key order
  bool own_command_list() const { return m_contents.own_command_list; }

 private:
  using ScopeCacheKey = std::pair<std::string, std::type_index>;

  mutable std::mutex m_mutex;
  const Contents m_contents;
  mutable std::map<ScopeCacheKey, std::shared_ptr<const void>> m_scope_cache;
};

template <class Entry>
Result<std::shared_ptr<const TypedScope<Entry>>> PermissionTable::family_scope(
    std::string_view family, Result<Entry> (*convert)(const boost::json::value&)) const {
  ScopeCacheKey key{std::string(family), std::type_index(typeid(Entry))};
  std::lock_guard lock(m_mutex);
  if (const auto cached = m_scope_cache.find(key); cached != m_scope_cache.end()) {
    return std::static_pointer_cast<const TypedScope<Entry>>(cached->second);
  }
  // Converting under the lock makes it happen once even when several workers
  // ask at the same time; it is a handful of small JSON values, once a run.
  auto typed = std::make_shared<TypedScope<Entry>>();
  if (const auto raw = m_contents.family_scopes.find(family);
      raw != m_contents.family_scopes.end()) {
    const auto convert_all = [convert](const std::vector<boost::json::value>& values,
                                       std::vector<Entry>& entries) -> Result<void> {
      entries.reserve(values.size());
      for (const auto& value : values) {
        auto entry = convert(value);
        if (!entry) return entry.error();
        entries.push_back(std::move(entry).value());
      }
      return {};
    };
    if (auto done = convert_all(raw->second.allow, typed->allow); !done) return done.error();
    if (auto done = convert_all(raw->second.deny, typed->deny); !done) return done.error();
  }
  std::shared_ptr<const TypedScope<Entry>> result = std::move(typed);
  m_scope_cache.emplace(std::move(key), result);
  return result;
}

}  // namespace kestor::access
