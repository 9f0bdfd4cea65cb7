// SPDX-License-Identifier: MIT
#include "access/catalogue.hpp"

#include <algorithm>
#include <string_view>

namespace kestor::access {
namespace {

// Turns each family's command lists into named allow and deny permissions, and folds the default
// sets into one table of grants for a single capability. build_permission_table reads
// default_set() alone, so a command found only in other_commands gets names from permissions() but
// no grant. Table keys join plugin_prefix, the family name, "|" and the bare command.
std::string permission_name(std::string_view verb, std::string_view command) {
  std::string name(verb);
  name += '-';
  name += command;
  // Replaces over the joined name, so "allow" with "open_url" gives "allow-open-url"; the command
  // lists keep the underscore, and table keys are built from those.
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

}  // namespace

std::vector<Permission> FamilyCatalogue::permissions() const {
  std::vector<Permission> all;
  for (const auto* commands : {&default_commands, &other_commands}) {
    for (const std::string& command : *commands) {
      all.push_back({permission_name("allow", command), {command}, {}, {}});
      all.push_back({permission_name("deny", command), {}, {command}, {}});
    }
  }
  all.insert(all.end(), scope_permissions.begin(), scope_permissions.end());
  return all;
}

std::vector<Permission> FamilyCatalogue::default_set() const {
  std::vector<Permission> set;
  for (const std::string& command : default_commands) {
    set.push_back({permission_name("allow", command), {command}, {}, {}});
  }
  set.insert(set.end(), scope_permissions.begin(), scope_permissions.end());
  return set;
}

std::unique_ptr<PermissionTable> build_permission_table(
    const std::vector<FamilyCatalogue>& families, const Capability& capability) {
  const Grant grant{capability.context, capability.windows, capability.webviews, std::nullopt};
  const auto add_grant = [&grant](PermissionTable::CommandMap& map, std::string name) {
    // operator[] creates an empty list for a new key, so the emptiness test below also covers a
    // first sighting.
    auto& grants = map[std::move(name)];
    // Two permissions of the set may name the same command; one grant is enough.
    if (grants.empty()) grants.push_back(grant);
  };

  PermissionTable::Contents contents;
  for (const FamilyCatalogue& family : families) {
    const std::string prefix = std::string(plugin_prefix) + family.name + "|";
    for (const Permission& permission : family.default_set()) {
      for (const std::string& command : permission.allow)
        add_grant(contents.allowed, prefix + command);
      for (const std::string& command : permission.deny)
        add_grant(contents.denied, prefix + command);
      // Must come before the lookup below, which would create an empty scope entry for the family.
      if (permission.scope.allow.empty() && permission.scope.deny.empty()) continue;
      // Appends rather than assigns, so several scope permissions of one family add up, duplicates
      // included.
      Scope& scope = contents.family_scopes[family.name];
      scope.allow.insert(scope.allow.end(), permission.scope.allow.begin(),
                         permission.scope.allow.end());
      scope.deny.insert(scope.deny.end(), permission.scope.deny.begin(),
                        permission.scope.deny.end());
    }
  }
  return std::make_unique<PermissionTable>(std::move(contents));
}

}  // namespace kestor::access
