// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/permission_table.hpp"

namespace kestor::access {

// A named permission of one command family: the commands it allows or denies
// (bare names, without "plugin:<family>|"), and the entries it adds to the
// family's scope.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow{};
  std::vector<std::string> deny{};
  Scope scope{};
};

// One family of the permission catalogue. Every command of the family has an
// "allow-<command>" and a "deny-<command>" permission (underscores become
// dashes). The default set is the allow permissions of `default_commands`
// plus `scope_permissions`; the table is built from the default sets only.
// The application's catalogue is made from the families' own command
// tables, where each command is named once.
struct FamilyCatalogue {
  std::string name;
  std::vector<std::string> default_commands{};
  std::vector<std::string> other_commands{};
  std::vector<Permission> scope_permissions{};  // carry no command; all in the default set

  std::vector<Permission> permissions() const;  // every named permission of the family
  std::vector<Permission> default_set() const;
};

// Who receives the families' default sets: pages of this execution context in
// windows or web views whose labels match these patterns.
struct Capability {
  ExecutionContext context;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

// Builds a table granting `capability` the default set of every family.
// Scope entries of a family's default set become that family's scope; a
// family whose default set carries none gets no scope entry.
std::unique_ptr<PermissionTable> build_permission_table(
    const std::vector<FamilyCatalogue>& families, const Capability& capability);

}  // namespace kestor::access
