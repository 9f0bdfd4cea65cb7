// SPDX-License-Identifier: MIT
#include "shell/families/resources_family.hpp"

#include <string>
#include <utility>

#include <boost/json/value.hpp>

#include "shell/engine/engine.hpp"
#include "shell/engine/window_observer.hpp"

namespace kestor {
namespace {

class ResourcesFamily final : public Facility, public WindowObserver {
 public:
  explicit ResourcesFamily(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}

  std::string_view name() const override { return "resources"; }
  Result<void> initialize(const boost::json::value*, FacilityHost& host) override {
    host.backend.registry().observe(*this);
    return {};
  }

  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant>) override {
    auto& reply = *request.reply;
    if (command != "close") {
      reply.reject("Command plugin:resources|" + std::string(command) + " not found");
      return;
    }
    const auto rid = read_rid(request, command, "rid");
    if (!rid) {
      reply.reject(rid.error_text());
    } else if (!m_table->close(request.webview_label, *rid)) {
      reply.reject("no resource with id " + std::to_string(*rid));
    } else {
      reply.resolve(nullptr);
    }
  }

  // A window holds one web view, labelled like the window.
  void on_page_committed(Window& window, std::string_view) override {
    m_table->release_all(window.label());
  }
  void on_window_destroyed(std::string_view label) override { m_table->release_all(label); }

 private:
  std::shared_ptr<ResourceTable> m_table;
};

}  // namespace

std::unique_ptr<Facility> make_resources_family(std::shared_ptr<ResourceTable> table) {
  return std::make_unique<ResourcesFamily>(std::move(table));
}

}  // namespace kestor
