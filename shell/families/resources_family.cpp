// SPDX-License-Identifier: MIT
#include "shell/families/resources_family.hpp"

#include <string>
#include <utility>

#include <boost/json/value.hpp>

#include "shell/engine/engine.hpp"
#include "shell/engine/window_observer.hpp"
#include "shell/families/family_support.hpp"

namespace kestor {
namespace {

// Releases handles in a shared ResourceTable, either one at a time on a page's request or all of a
// label's at once. The `close` command goes through the static command table to the handler, which
// passes the caller's label along with the id. The window callbacks instead drop everything stored
// under the label, and they depend on start having registered this object as an observer.
class ResourcesFamily final : public families::TableFamily<ResourcesFamily>, public WindowObserver {
 public:
  explicit ResourcesFamily(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}

  static const families::CommandTable<ResourcesFamily> commands;

  Result<void> start(FacilityHost& host) override {
    // Without this registration neither window callback would run, and handles would go only
    // through `close`.
    host.backend.registry().observe(*this);
    return {};
  }

  // A window holds one web view, labelled like the window.
  void on_page_committed(Window& window, std::string_view) override {
    m_table->release_all(window.label());
  }
  void on_window_destroyed(std::string_view label) override { m_table->release_all(label); }

 private:
  Result<boost::json::value> close(std::string_view command, const CommandRequest& request) {
    const auto rid = read_rid(request, command, "rid");
    if (!rid) return rid.error();
    // A false result becomes an error that names the id, for example "no resource with id 7" for
    // rid 7.
    if (!m_table->close(request.webview_label, *rid))
      return make_error("no resource with id " + std::to_string(*rid));
    return boost::json::value(nullptr);
  }

  std::shared_ptr<ResourceTable> m_table;
};

const families::CommandTable<ResourcesFamily> ResourcesFamily::commands = {
    .family = "resources",
    .commands = {
        {"close", &ResourcesFamily::close},
    }};

}  // namespace

std::unique_ptr<Facility> make_resources_family(std::shared_ptr<ResourceTable> table) {
  return std::make_unique<ResourcesFamily>(std::move(table));
}

access::FamilyCatalogue resources_catalogue() {
  return ResourcesFamily::commands.catalogue();
}

}  // namespace kestor
