// SPDX-License-Identifier: MIT
#include "shell/families/resources_family.hpp"

#include <string>
#include <utility>

#include <boost/json/value.hpp>

namespace kestor {
namespace {

class ResourcesFamily final : public Facility {
 public:
  explicit ResourcesFamily(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}

  std::string_view name() const override { return "resources"; }
  Result<void> initialize(const boost::json::value*, FacilityHost&) override { return {}; }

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

  void page_committed(std::string_view webview_label) override {
    m_table->release_all(webview_label);
  }
  // A window holds one web view, labelled like the window.
  void window_destroyed(std::string_view label) override { m_table->release_all(label); }

 private:
  std::shared_ptr<ResourceTable> m_table;
};

}  // namespace

std::unique_ptr<Facility> make_resources_family(std::shared_ptr<ResourceTable> table) {
  return std::make_unique<ResourcesFamily>(std::move(table));
}

}  // namespace kestor
