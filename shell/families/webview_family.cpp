// SPDX-License-Identifier: MIT
#include "shell/families/webview_family.hpp"
#include "shell/families/family_support.hpp"

#include <string>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "shell/engine/engine.hpp"
#include "shell/families/window_family.hpp"

namespace kestor {
namespace {

using families::unknown_command;

constexpr std::string_view family_name = "webview";

class WebviewFamily final : public families::AnsweringFamily {
 public:
  std::string_view name() const override { return family_name; }

  Result<void> initialize(const boost::json::value*, FacilityHost& host) override {
    m_backend = &host.backend;
    return {};
  }

 protected:
  bool ready() const override { return m_backend != nullptr; }
  Result<boost::json::value> answer(std::string_view command,
                                    const CommandRequest& request) override {
    if (command == "get_all_webviews") {
      boost::json::array webviews;
      for (const auto* window : m_backend->windows())
        webviews.push_back(
            boost::json::object{{"label", window->label()}, {"windowLabel", window->label()}});
      return boost::json::value(std::move(webviews));
    }
    if (command != "webview_position" && command != "webview_size" &&
        command != "internal_toggle_devtools")
      return unknown_command(family_name, command);
    // The web view lives in the window of the same label.
    const auto found =
        find_labelled(*m_backend, request, command, request.webview_label, "webview");
    if (!found) return found.error();
    auto& window = **found;
    if (command == "webview_position") return position_json(window.webview_rect().position);
    if (command == "webview_size") return size_json(window.webview_rect().size);
    const auto toggled = window.toggle_devtools();
    if (!toggled) return toggled.error();
    return boost::json::value(nullptr);
  }

  const Backend* m_backend = nullptr;
};

}  // namespace

std::unique_ptr<Facility> make_webview_family() {
  return std::make_unique<WebviewFamily>();
}

}  // namespace kestor
