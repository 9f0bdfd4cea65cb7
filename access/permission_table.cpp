// SPDX-License-Identifier: MIT
#include "access/permission_table.hpp"

#include <algorithm>

#include "access/glob.hpp"

namespace kestor::access {
namespace {

// The kinds must agree first: a local grant never serves a remote page, nor a remote grant a local
// one. The address is compared with the pattern only for remote origins.
bool context_matches(const ExecutionContext& context, const Origin& origin) {
  if (origin.is_local()) return context.kind == ExecutionContext::Kind::local;
  return context.kind == ExecutionContext::Kind::remote &&
         glob_match(context.url_pattern, origin.url);
}

// An empty pattern list matches nothing, so a grant that lists neither windows nor web views
// permits no call.
bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const std::string& pattern) { return glob_match(pattern, label); });
}

std::vector<std::string> keys(const PermissionTable::CommandMap& map) {
  std::vector<std::string> names;
  names.reserve(map.size());
  for (const auto& [name, grants] : map) names.push_back(name);
  return names;
}

}  // namespace

PermissionTable::PermissionTable(Contents contents) : m_contents(std::move(contents)) {}

bool PermissionTable::check_applies(std::string_view command, const Origin& origin) const {
  // channel_fetch_command itself starts with the prefix, so its exemption has to be made inside
  // this branch. For these commands neither the origin nor own_command_list plays a part.
  if (command.starts_with(plugin_prefix)) return command != channel_fetch_command;
  return !origin.is_local() || m_contents.own_command_list;
}

std::optional<std::vector<Grant>> PermissionTable::resolve(std::string_view command,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const Origin& origin) const {
  std::vector<Grant> kept;
  {
    std::lock_guard lock(m_mutex);
    // Looked up by name alone: the grants stored with a denied command are not read, so a denial
    // cannot be limited to some windows or origins.
    if (m_contents.denied.find(command) != m_contents.denied.end()) return std::nullopt;
    const auto allowed = m_contents.allowed.find(command);
    if (allowed == m_contents.allowed.end()) return std::nullopt;
    for (const Grant& grant : allowed->second) {
      // One matching label is enough. A grant with windows {"main"} and no web views permits every
      // web view whose window label is "main".
      if (context_matches(grant.context, origin) && (any_matches(grant.webviews, webview_label) ||
                                                     any_matches(grant.windows, window_label))) {
        // Copied, so the caller's grants stay valid once the lock is released.
        kept.push_back(grant);
      }
    }
  }
  // A command whose grants all fail to fit is refused just like an unlisted one, so a returned
  // list has at least one grant.
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string PermissionTable::denial_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

Scope PermissionTable::command_scope(std::uint64_t key) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_contents.command_scopes.find(key);
  return found == m_contents.command_scopes.end() ? Scope{} : found->second;
}

std::vector<std::string> PermissionTable::allowed_commands() const {
  std::lock_guard lock(m_mutex);
  return keys(m_contents.allowed);
}

std::vector<std::string> PermissionTable::denied_commands() const {
  std::lock_guard lock(m_mutex);
  return keys(m_contents.denied);
}

// Does not consult the denied map: a command in both maps has grants here although resolve()
// refuses it.
std::optional<std::vector<Grant>> PermissionTable::allowed_grants(std::string_view command) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_contents.allowed.find(command);
  if (found == m_contents.allowed.end()) return std::nullopt;
  return found->second;
}

std::optional<Scope> PermissionTable::raw_family_scope(std::string_view family) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_contents.family_scopes.find(family);
  if (found == m_contents.family_scopes.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> PermissionTable::scoped_families() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  for (const auto& [family, scope] : m_contents.family_scopes) names.push_back(family);
  return names;
}

}  // namespace kestor::access
