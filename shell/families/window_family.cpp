// SPDX-License-Identifier: MIT
#include "shell/families/window_family.hpp"
#include "shell/families/family_support.hpp"

#include <string>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "shell/bridge/args.hpp"
#include "shell/families/window_json.hpp"

namespace kestor {
namespace {

// A coordinate: any JSON number.
Result<double> read_coordinate(const CommandRequest& request, std::string_view command,
                               std::string_view key) {
  // Boost.JSON keeps a number in one of three forms, so each is tried in turn: 10.5 is a double,
  // 10 an int64, and an integer above the int64 range a uint64. The two integer forms are
  // converted, so 10 becomes 10.0; very large integers may lose precision in a double.
  const auto found = args::find(request, command, key);
  if (!found) return found.error();
  const auto& value = **found;
  if (const auto* number = value.if_double()) return *number;
  if (const auto* number = value.if_int64()) return static_cast<double>(*number);
  if (const auto* number = value.if_uint64()) return static_cast<double>(*number);
  // Strings, booleans, null, arrays and objects end up here; text such as "10" is not parsed as a
  // number.
  return make_error(args::invalid_args_text(key, command, args::invalid_type_detail(value, "f64")));
}

// What a command about one window answers.
using WindowQuery = Result<boost::json::value> (*)(Window& window);

// The member pointer is a template argument, so each flag gets its own function with the plain
// WindowQuery signature. That lets flag_of<&WindowFlags::visible> be handed to of_window like the
// handwritten queries.
template <bool WindowFlags::*flag>
Result<boost::json::value> flag_of(Window& window) {
  return boost::json::value(window.flags().*flag);
}

Result<boost::json::value> title_of(Window& window) {
  return boost::json::value(window.title());
}
// Inner and outer queries differ only in the rectangle they read; each takes its position or size
// from a fresh call to the window.
Result<boost::json::value> inner_position_of(Window& window) {
  return position_json(window.inner_rect().position);
}
Result<boost::json::value> inner_size_of(Window& window) {
  return size_json(window.inner_rect().size);
}
Result<boost::json::value> outer_position_of(Window& window) {
  return position_json(window.outer_rect().position);
}
Result<boost::json::value> outer_size_of(Window& window) {
  return size_json(window.outer_rect().size);
}
Result<boost::json::value> scale_factor_of(Window& window) {
  return boost::json::value(window.scale_factor());
}
Result<boost::json::value> theme_of(Window& window) {
  return theme_json(window.theme());
}
// monitor_json takes an optional, so a window without a current monitor is answered with null and
// not with an error.
Result<boost::json::value> current_monitor_of(Window& window) {
  return monitor_json(window.current_monitor());
}
// The answer is null whether or not the window was toggled, so a page has to ask is_maximized to
// learn the state.
Result<boost::json::value> toggle_maximize(Window& window) {
  // A window the user may not resize is not maximized either.
  if (window.flags().maximizable) window.toggle_maximize();
  return boost::json::value(nullptr);
}

// Handlers come in two sorts: members that ask the backend about the whole desktop, and instances
// of of_window that first find one window. Both have the signature the command table expects.
class WindowFamily final : public families::TableFamily<WindowFamily> {
 public:
  static const families::CommandTable<WindowFamily> commands;

 private:
  using Json = Result<boost::json::value>;

  // Android activities and iOS scenes have no counterpart on the desktop.
  Json not_supported(std::string_view, const CommandRequest&) {
    return make_error("not supported on this platform");
  }

  Json available_monitors(std::string_view, const CommandRequest&) {
    boost::json::array monitors;
    // Each monitor is wrapped in an optional for the call, so the elements have the same shape as
    // the answer of primary_monitor.
    for (auto& monitor : host().backend.monitors()) monitors.push_back(monitor_json(monitor));
    return boost::json::value(std::move(monitors));
  }

  Json primary_monitor(std::string_view, const CommandRequest&) {
    return monitor_json(host().backend.primary_monitor());
  }

  Json monitor_from_point(std::string_view command, const CommandRequest& request) {
    // x is read before y and the first failure ends the call, so when both are bad the error
    // speaks of x.
    const auto x = read_coordinate(request, command, "x");
    if (!x) return x.error();
    const auto y = read_coordinate(request, command, "y");
    if (!y) return y.error();
    return monitor_json(host().backend.monitor_from_point(*x, *y));
  }

  Json cursor_position(std::string_view, const CommandRequest&) {
    const auto position = host().backend.cursor_position();
    // A missing position is an error here, whereas a missing monitor is answered with null.
    if (!position) return make_error("the pointer position is not available");
    return position_json(*position);
  }

  Json get_all_windows(std::string_view, const CommandRequest&) {
    boost::json::array labels;
    // The elements are bare label strings, for example ["main", "settings"], unlike the objects
    // that the webview family lists.
    for (const auto* window : host().backend.windows()) labels.emplace_back(window->label());
    return boost::json::value(std::move(labels));
  }

  // A command about the window named by `label`, or the caller's own.
  template <WindowQuery query>
  Json of_window(std::string_view command, const CommandRequest& request) {
    // The query is fixed at compile time, so each table entry is an ordinary member function.
    // Looking up the window here keeps label handling and its error text the same for all the
    // single-window commands, and a query receives a window that was found.
    const auto found =
        find_labelled(host().backend, request, command, request.window_label, "window");
    if (!found) return found.error();
    return query(**found);
  }
};

using families::Granted;

// close and set_size have empty handlers and are marked on_request, so this class holds no code
// that carries them out. To add a query about one window, write a WindowQuery function and list it
// through of_window; a new flag needs only a flag_of entry.
const families::CommandTable<WindowFamily> WindowFamily::commands = {
    .family = "window",
    .commands = {
        {"activity_name", &WindowFamily::not_supported},
        {"available_monitors", &WindowFamily::available_monitors},
        {"close", {}, Granted::on_request},
        {"current_monitor", &WindowFamily::of_window<current_monitor_of>},
        {"cursor_position", &WindowFamily::cursor_position},
        {"get_all_windows", &WindowFamily::get_all_windows},
        {"inner_position", &WindowFamily::of_window<inner_position_of>},
        {"inner_size", &WindowFamily::of_window<inner_size_of>},
        {"internal_toggle_maximize", &WindowFamily::of_window<toggle_maximize>},
        {"is_always_on_top", &WindowFamily::of_window<flag_of<&WindowFlags::always_on_top>>},
        {"is_closable", &WindowFamily::of_window<flag_of<&WindowFlags::closable>>},
        {"is_decorated", &WindowFamily::of_window<flag_of<&WindowFlags::decorated>>},
        {"is_enabled", &WindowFamily::of_window<flag_of<&WindowFlags::enabled>>},
        {"is_focused", &WindowFamily::of_window<flag_of<&WindowFlags::focused>>},
        {"is_fullscreen", &WindowFamily::of_window<flag_of<&WindowFlags::fullscreen>>},
        {"is_maximizable", &WindowFamily::of_window<flag_of<&WindowFlags::maximizable>>},
        {"is_maximized", &WindowFamily::of_window<flag_of<&WindowFlags::maximized>>},
        {"is_minimizable", &WindowFamily::of_window<flag_of<&WindowFlags::minimizable>>},
        {"is_minimized", &WindowFamily::of_window<flag_of<&WindowFlags::minimized>>},
        {"is_resizable", &WindowFamily::of_window<flag_of<&WindowFlags::resizable>>},
        {"is_visible", &WindowFamily::of_window<flag_of<&WindowFlags::visible>>},
        {"monitor_from_point", &WindowFamily::monitor_from_point},
        {"outer_position", &WindowFamily::of_window<outer_position_of>},
        {"outer_size", &WindowFamily::of_window<outer_size_of>},
        {"primary_monitor", &WindowFamily::primary_monitor},
        {"scale_factor", &WindowFamily::of_window<scale_factor_of>},
        {"scene_identifier", &WindowFamily::not_supported},
        {"set_size", {}, Granted::on_request},
        {"theme", &WindowFamily::of_window<theme_of>},
        {"title", &WindowFamily::of_window<title_of>},
    }};

}  // namespace

std::unique_ptr<Facility> make_window_family() {
  return std::make_unique<WindowFamily>();
}

// The table is static, so the catalogue can be built without creating the family.
access::FamilyCatalogue window_catalogue() {
  return WindowFamily::commands.catalogue();
}

Result<Window*> find_labelled(const Backend& backend, const CommandRequest& request,
                              std::string_view command, std::string_view fallback,
                              std::string_view kind) {
  // A `label` that cannot be read ends the call with its error; it does not count as absent and so
  // does not lead to the caller's own window.
  const auto label = args::read_optional_string(request, command, "label");
  if (!label) return label.error();
  // The fallback applies only when no label was given. A label that matches no window is an error:
  // with kind "window" and label "settings" the text is "window `settings` not found".
  const std::string_view wanted = label->value_or(fallback);
  if (auto* window = backend.find_window(wanted)) return window;
  return make_error(std::string(kind) + " `" + std::string(wanted) + "` not found");
}

}  // namespace kestor
