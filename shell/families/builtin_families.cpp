// SPDX-License-Identifier: MIT
#include "shell/families/builtin_families.hpp"

#include <memory>

#include "shell/families/app_family.hpp"
#include "shell/families/event_family.hpp"
#include "shell/families/image_family.hpp"
#include "shell/families/menu_family.hpp"
#include "shell/families/opener_family.hpp"
#include "shell/families/path_family.hpp"
#include "shell/families/resources_family.hpp"
#include "shell/families/webview_family.hpp"
#include "shell/families/window_family.hpp"

namespace kestor {

std::vector<std::unique_ptr<Facility>> make_builtin_families() {
  // Application-level listeners: registered through `app`, delivered by the
  // event family.
  auto app_listeners = std::make_shared<AppListeners>();
  // Handles of images and menus, per web view: shared by the families that
  // make them and by `resources`, which releases them.
  auto resource_table = std::make_shared<ResourceTable>();
  // In registration order.
  std::vector<std::unique_ptr<Facility>> families;
  families.push_back(make_path_family());
  families.push_back(make_event_family(app_listeners));
  families.push_back(make_window_family());
  families.push_back(make_webview_family());
  families.push_back(make_app_family(app_listeners));
  families.push_back(make_resources_family(resource_table));
  families.push_back(make_image_family(resource_table));
  families.push_back(make_menu_family(resource_table));
  return families;
}

namespace {

// Granted, though start-up registers no tray facility to answer them.
access::FamilyCatalogue tray_catalogue() {
  return {
      .name = "tray",
      .default_commands = {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                           "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                           "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}};
}

}  // namespace

const std::vector<access::FamilyCatalogue>& application_catalogue() {
  static const std::vector<access::FamilyCatalogue> families = {
      app_catalogue(),     event_catalogue(),  image_catalogue(),     menu_catalogue(),
      opener_catalogue(),  path_catalogue(),   resources_catalogue(), tray_catalogue(),
      webview_catalogue(), window_catalogue(),
  };
  return families;
}

const access::Capability& application_capability() {
  static const access::Capability capability{
      access::ExecutionContext{access::ExecutionContext::Kind::local, {}}, {"main"}, {}};
  return capability;
}

std::unique_ptr<access::PermissionTable> make_permission_table() {
  return access::build_permission_table(application_catalogue(), application_capability());
}

}  // namespace kestor
