// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "access/permission_table.hpp"
#include "base/result.hpp"
#include "shell/bridge/invoke.hpp"

namespace kestor {

namespace manifest {
struct AppManifest;
}
class Backend;
class EventSink;
class SystemServices;
class TaskPool;

// What a facility may use while it runs. Lives as long as the application.
struct FacilityHost {
  const manifest::AppManifest& manifest;
  const access::PermissionTable& permissions;
  TaskPool& tasks;
  SystemServices& system;
  // The windows and monitors; UI thread only.
  Backend& backend;
  // Set by the event family when it is initialised; until then events go
  // nowhere.
  EventSink* events = nullptr;
};

// A named family of commands, called as "plugin:<name>|<command>", with an
// optional page script injected before the page's own scripts. Facilities
// are created on the main thread, initialised once in registration order and
// called on the main thread; a facility that answers from another thread
// takes the request's reply slot with it. A facility that cares about the
// windows' life (a new page, a window gone) observes the backend's window
// registry from its initialisation on.
class Facility {
 public:
  virtual ~Facility() = default;

  virtual std::string_view name() const = 0;
  virtual std::string_view page_script() const { return {}; }
  virtual Result<void> initialize(const boost::json::value* settings, FacilityHost& host) = 0;
  // Handles one call that the permission table allowed. `grants` are the
  // grants that allowed it (empty for an unchecked command). Must use the
  // reply slot exactly once, now or later.
  virtual void handle(std::string_view command, CommandRequest request,
                      std::vector<access::Grant> grants) = 0;
};

// "Command <command> not found": the answer to a call that nothing handles,
// with the name as the page sent it.
std::string command_not_found_text(std::string_view command);
// The same for a family's command, "plugin:<family>|<command>".
std::string command_not_found_text(std::string_view family, std::string_view command);
// "plugin <family> not found": the answer to a call of a family that is not
// registered.
std::string family_not_found_text(std::string_view family);

// Facilities in registration order, unique by name: registering a name again
// removes the earlier entry and appends the new one.
class FacilityList {
 public:
  void add(std::unique_ptr<Facility> facility);
  Facility* find(std::string_view name) const;
  std::span<const std::unique_ptr<Facility>> items() const { return m_items; }
  std::vector<std::string_view> names() const;

 private:
  std::vector<std::unique_ptr<Facility>> m_items;
};

}  // namespace kestor
