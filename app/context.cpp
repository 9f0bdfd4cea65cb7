// SPDX-License-Identifier: MIT
#include "app/context.hpp"

#include "app/test_seams.hpp"
#include "base/fatal.hpp"
#include "shell/families/builtin_families.hpp"

namespace kestor::app {

// Fills the context from the manifest functions and the permission table. The fault check comes
// first, so an injected failure throws before anything is built. Fields not set here keep their
// defaults.
AppContext make_context() {
  if (test_fault("context-factory")) throw FatalError("the context factory was told to fail");
  AppContext context;
  context.manifest = manifest::make_manifest(manifest::panel_url());
  context.package = manifest::make_package_info();
  context.permissions = make_permission_table();
  context.default_window_icon = manifest::default_window_icon();
  return context;
}

}  // namespace kestor::app
