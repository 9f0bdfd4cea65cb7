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

// What a command about one web view answers.
using WebviewQuery = Result<boost::json::value> (*)(Window& window);

// Position and size both come from webview_rect, and each query passes on only its half.
Result<boost::json::value> position_of(Window& window) {
  return position_json(window.webview_rect().position);
}
Result<boost::json::value> size_of(Window& window) {
  return size_json(window.webview_rect().size);
}
// Success carries no data, so the page gets null; an error from the window is passed on as it is.
Result<boost::json::value> toggle_devtools(Window& window) {
  const auto toggled = window.toggle_devtools();
  if (!toggled) return toggled.error();
  return boost::json::value(nullptr);
}

// The command table maps names to member functions. Those about a single web view are instances of
// of_webview, which finds the window and leaves the answer to one of the free functions above.
class WebviewFamily final : public families::TableFamily<WebviewFamily> {
 public:
  static const families::CommandTable<WebviewFamily> commands;

 private:
  Result<boost::json::value> get_all_webviews(std::string_view, const CommandRequest&) {
    boost::json::array webviews;
    // Each window gives one entry whose two labels are the same, for example {"label": "main",
    // "windowLabel": "main"}.
    for (const auto* window : host().backend.windows())
      webviews.push_back(
          boost::json::object{{"label", window->label()}, {"windowLabel", window->label()}});
    return boost::json::value(std::move(webviews));
  }

  // A command about the web view named by `label`, or the caller's own. The
  // web view lives in the window of the same label.
  template <WebviewQuery query>
  Result<boost::json::value> of_webview(std::string_view command, const CommandRequest& request) {
    // The fallback is the caller's web view label, not its window label, and "webview" is the word
    // that appears in the error when nothing is found.
    const auto found =
        find_labelled(host().backend, request, command, request.webview_label, "webview");
    if (!found) return found.error();
    // The first dereference unwraps the Result and the second the window pointer, so the check
    // above must come first.
    return query(**found);
  }
};

// create_webview_window has an empty handler and is marked on_request, so this class holds no code
// that carries it out. The other entries each point to a member function.
const families::CommandTable<WebviewFamily> WebviewFamily::commands = {
    .family = "webview",
    .commands = {
        {"create_webview_window", {}, families::Granted::on_request},
        {"get_all_webviews", &WebviewFamily::get_all_webviews},
        {"internal_toggle_devtools", &WebviewFamily::of_webview<toggle_devtools>},
        {"webview_position", &WebviewFamily::of_webview<position_of>},
        {"webview_size", &WebviewFamily::of_webview<size_of>},
    }};

}  // namespace

std::unique_ptr<Facility> make_webview_family() {
  return std::make_unique<WebviewFamily>();
}

access::FamilyCatalogue webview_catalogue() {
  return WebviewFamily::commands.catalogue();
}

}  // namespace kestor
