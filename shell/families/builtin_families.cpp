// SPDX-License-Identifier: MIT
#include "shell/families/builtin_families.hpp"

#include <memory>

#include "shell/families/app_family.hpp"
#include "shell/families/event_family.hpp"
#include "shell/families/image_family.hpp"
#include "shell/families/menu_family.hpp"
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

}  // namespace kestor
