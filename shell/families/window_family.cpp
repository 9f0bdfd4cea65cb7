// SPDX-License-Identifier: MIT
#include "shell/families/window_family.hpp"
#include "shell/families/family_support.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "shell/bridge/args.hpp"

namespace kestor {
namespace {

using families::unknown_command;

constexpr std::string_view family_name = "window";

using FlagMember = bool WindowFlags::*;

struct FlagCommand {
  std::string_view command;
  FlagMember member;
};

constexpr std::array<FlagCommand, 12> flag_commands = {{
    {"is_always_on_top", &WindowFlags::always_on_top},
    {"is_closable", &WindowFlags::closable},
    {"is_decorated", &WindowFlags::decorated},
    {"is_enabled", &WindowFlags::enabled},
    {"is_focused", &WindowFlags::focused},
    {"is_fullscreen", &WindowFlags::fullscreen},
    {"is_maximizable", &WindowFlags::maximizable},
    {"is_maximized", &WindowFlags::maximized},
    {"is_minimizable", &WindowFlags::minimizable},
    {"is_minimized", &WindowFlags::minimized},
    {"is_resizable", &WindowFlags::resizable},
    {"is_visible", &WindowFlags::visible},
}};

// A coordinate: any JSON number.
Result<double> read_coordinate(const CommandRequest& request, std::string_view command,
                               std::string_view key) {
  const auto found = args::find(request, command, key);
  if (!found) return found.error();
  const auto& value = **found;
  if (const auto* number = value.if_double()) return *number;
  if (const auto* number = value.if_int64()) return static_cast<double>(*number);
  if (const auto* number = value.if_uint64()) return static_cast<double>(*number);
  return make_error(args::invalid_args_text(key, command, args::invalid_type_detail(value, "f64")));
}

class WindowFamily final : public families::AnsweringFamily {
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
    const auto& backend = *m_backend;
    // Android activities and iOS scenes have no counterpart on the desktop.
    if (command == "activity_name" || command == "scene_identifier")
      return make_error("not supported on this platform");
    if (command == "available_monitors") {
      boost::json::array monitors;
      for (auto& monitor : backend.monitors()) monitors.push_back(monitor_json(monitor));
      return boost::json::value(std::move(monitors));
    }
    if (command == "primary_monitor") return monitor_json(backend.primary_monitor());
    if (command == "monitor_from_point") {
      const auto x = read_coordinate(request, command, "x");
      if (!x) return x.error();
      const auto y = read_coordinate(request, command, "y");
      if (!y) return y.error();
      return monitor_json(backend.monitor_from_point(*x, *y));
    }
    if (command == "cursor_position") {
      const auto position = backend.cursor_position();
      if (!position) return make_error("the pointer position is not available");
      return position_json(*position);
    }
    if (command == "get_all_windows") {
      boost::json::array labels;
      for (const auto* window : backend.windows()) labels.emplace_back(window->label());
      return boost::json::value(std::move(labels));
    }
    return answer_for_window(command, request);
  }

  Result<boost::json::value> answer_for_window(std::string_view command,
                                               const CommandRequest& request) {
    const bool known = command == "title" || command == "inner_position" ||
                       command == "inner_size" || command == "outer_position" ||
                       command == "outer_size" || command == "scale_factor" || command == "theme" ||
                       command == "current_monitor" || command == "internal_toggle_maximize" ||
                       flag(command) != nullptr;
    if (!known) return unknown_command(family_name, command);
    const auto found = find_labelled(*m_backend, request, command, request.window_label, "window");
    if (!found) return found.error();
    auto& window = **found;
    if (command == "title") return boost::json::value(window.title());
    if (command == "inner_position") return position_json(window.inner_rect().position);
    if (command == "inner_size") return size_json(window.inner_rect().size);
    if (command == "outer_position") return position_json(window.outer_rect().position);
    if (command == "outer_size") return size_json(window.outer_rect().size);
    if (command == "scale_factor") return boost::json::value(window.scale_factor());
    if (command == "theme") return theme_json(window.theme());
    if (command == "current_monitor") return monitor_json(window.current_monitor());
    if (command == "internal_toggle_maximize") {
      // A window the user may not resize is not maximized either.
      if (window.flags().maximizable) window.toggle_maximize();
      return boost::json::value(nullptr);
    }
    return boost::json::value(window.flags().*flag(command)->member);
  }

  static const FlagCommand* flag(std::string_view command) {
    for (const auto& entry : flag_commands)
      if (entry.command == command) return &entry;
    return nullptr;
  }

  const Backend* m_backend = nullptr;
};

}  // namespace

std::unique_ptr<Facility> make_window_family() {
  return std::make_unique<WindowFamily>();
}

Result<Window*> find_labelled(const Backend& backend, const CommandRequest& request,
                              std::string_view command, std::string_view fallback,
                              std::string_view kind) {
  const auto label = args::read_optional_string(request, command, "label");
  if (!label) return label.error();
  const std::string_view wanted = label->value_or(fallback);
  if (auto* window = backend.find_window(wanted)) return window;
  return make_error(std::string(kind) + " `" + std::string(wanted) + "` not found");
}

}  // namespace kestor
