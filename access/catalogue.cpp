// SPDX-License-Identifier: MIT
#include "access/catalogue.hpp"

#include <algorithm>
#include <string_view>

#include <boost/json/object.hpp>

namespace kestor::access {
namespace {

std::string permission_name(std::string_view verb, std::string_view command) {
  std::string name(verb);
  name += '-';
  name += command;
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// Splits a list of command names written as one space-separated text.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> result;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    result.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return result;
}

boost::json::value url_entry(std::string_view pattern) {
  return boost::json::object{{"url", pattern}};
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

const std::vector<FamilyCatalogue>& application_catalogue() {
  static const std::vector<FamilyCatalogue> families = {
      {.name = "app",
       .default_commands =
           words("bundle_type identifier name perch_version register_listener remove_listener "
                 "supports_multiple_windows version")},
      {.name = "event", .default_commands = words("emit emit_to listen unlisten")},
      {.name = "image", .default_commands = words("from_bytes from_path new rgba size")},
      {.name = "menu",
       .default_commands = words(
           "append create_default get insert is_checked is_enabled items new popup prepend remove "
           "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
           "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
           "set_text text")},
      {.name = "opener",
       .default_commands = words("open_url reveal_item_in_dir"),
       .other_commands = words("open_path"),
       .scope_permissions = {{.identifier = "allow-default-urls",
                              .scope = {.allow = {url_entry("mailto:*"), url_entry("tel:*"),
                                                  url_entry("http://*"),
                                                  url_entry("https://*")}}}}},
      {.name = "path",
       .default_commands =
           words("basename dirname extname is_absolute join normalize resolve resolve_directory")},
      {.name = "resources", .default_commands = words("close")},
      // Granted, though start-up registers no tray facility to answer them.
      {.name = "tray",
       .default_commands = words(
           "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
           "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip "
           "set_visible")},
      {.name = "webview",
       .default_commands =
           words("get_all_webviews internal_toggle_devtools webview_position webview_size"),
       .other_commands = words("create_webview_window")},
      {.name = "window",
       .default_commands =
           words("activity_name available_monitors current_monitor cursor_position get_all_windows "
                 "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
                 "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
                 "is_minimizable is_minimized is_resizable is_visible monitor_from_point "
                 "outer_position outer_size primary_monitor scale_factor scene_identifier theme "
                 "title"),
       .other_commands = words("close set_size")},
  };
  return families;
}

const Capability& application_capability() {
  static const Capability capability{
      ExecutionContext{ExecutionContext::Kind::local, {}}, {"main"}, {}};
  return capability;
}

std::unique_ptr<PermissionTable> build_permission_table(
    const std::vector<FamilyCatalogue>& families, const Capability& capability) {
  const Grant grant{capability.context, capability.windows, capability.webviews, std::nullopt};
  const auto add_grant = [&grant](PermissionTable::CommandMap& map, std::string name) {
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
      if (permission.scope.allow.empty() && permission.scope.deny.empty()) continue;
      Scope& scope = contents.family_scopes[family.name];
      scope.allow.insert(scope.allow.end(), permission.scope.allow.begin(),
                         permission.scope.allow.end());
      scope.deny.insert(scope.deny.end(), permission.scope.deny.begin(),
                        permission.scope.deny.end());
    }
  }
  return std::make_unique<PermissionTable>(std::move(contents));
}

std::unique_ptr<PermissionTable> make_permission_table() {
  return build_permission_table(application_catalogue(), application_capability());
}

}  // namespace kestor::access
