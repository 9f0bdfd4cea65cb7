// SPDX-License-Identifier: MIT
#include "shell/families/window_json.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace kestor {
namespace {

// Turns the engine's geometry, monitors, themes and window events into Boost.JSON values. Small
// converters for positions and sizes are the building blocks, and the monitor and event converters
// nest their results, so a point or size has the same keys wherever it appears. An event is
// described in two independent steps: its name follows from the kind alone, while its payload is
// chosen by the type held in the variant.
boost::json::value rect_json(const PhysicalRect& rect) {
  return boost::json::object{{"position", position_json(rect.position)},
                             {"size", size_json(rect.size)}};
}

boost::json::value paths_json(const std::vector<std::string>& paths) {
  boost::json::array out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.emplace_back(path);
  return out;
}

}  // namespace

boost::json::value position_json(const PhysicalPosition& position) {
  return boost::json::object{{"x", position.x}, {"y", position.y}};
}

boost::json::value size_json(const PhysicalSize& size) {
  return boost::json::object{{"width", size.width}, {"height", size.height}};
}

// The members are present for every monitor; a monitor without a name has "name" set to null, so
// pages can rely on the keys.
boost::json::value monitor_json(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return nullptr;
  boost::json::object json;
  json["name"] = monitor->name ? boost::json::value(*monitor->name) : boost::json::value(nullptr);
  json["position"] = position_json(monitor->bounds.position);
  json["size"] = size_json(monitor->bounds.size);
  json["workArea"] = rect_json(monitor->work_area);
  json["scaleFactor"] = monitor->scale_factor;
  return json;
}

boost::json::value theme_json(ColorScheme theme) {
  // Only dark is tested for, so any other value of the scheme reads as "light".
  return boost::json::value(theme == ColorScheme::dark ? "dark" : "light");
}

std::string_view window_event_name(WindowEventKind kind) {
  // The switch has no default, which lets the compiler warn when a new kind is left out. The
  // return after it covers values that match no case.
  switch (kind) {
    case WindowEventKind::resized:
      return "resized";
    case WindowEventKind::moved:
      return "moved";
    case WindowEventKind::focus:
      return "focus";
    case WindowEventKind::blur:
      return "blur";
    case WindowEventKind::theme_changed:
      return "theme-changed";
    case WindowEventKind::scale_changed:
      return "scale-changed";
    case WindowEventKind::drag_enter:
      return "drag-enter";
    case WindowEventKind::drag_over:
      return "drag-over";
    case WindowEventKind::drag_drop:
      return "drag-drop";
    case WindowEventKind::drag_leave:
      return "drag-leave";
  }
  return "unknown";
}

boost::json::value window_event_json(const WindowEvent& event) {
  // The lambda states its return type because the branches yield null, a bool, an object or a
  // ready value, and std::visit needs one common type. The branch is picked at compile time for
  // each payload type; the kind is consulted only where two events share a type.
  return std::visit(
      [&](const auto& payload) -> boost::json::value {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<Payload, PhysicalSize>) {
          return size_json(payload);
        } else if constexpr (std::is_same_v<Payload, PhysicalPosition>) {
          // A drag's position is a member of its own; a move is the position.
          if (event.kind == WindowEventKind::drag_over)
            return boost::json::object{{"position", position_json(payload)}};
          // At x 10, y 20 a move gives {"x": 10, "y": 20}, while a drag over the window gives
          // {"position": {"x": 10, "y": 20}}.
          return position_json(payload);
        } else if constexpr (std::is_same_v<Payload, bool>) {
          return payload;
        } else if constexpr (std::is_same_v<Payload, ColorScheme>) {
          return theme_json(payload);
        } else if constexpr (std::is_same_v<Payload, ScaleChange>) {
          return boost::json::object{{"scaleFactor", payload.scale_factor},
                                     {"size", size_json(payload.size)}};
        } else {
          // A new payload type without a branch of its own fails to compile here.
          static_assert(std::is_same_v<Payload, FileDrag>);
          return boost::json::object{{"paths", paths_json(payload.paths)},
                                     {"position", position_json(payload.position)}};
        }
      },
      event.payload);
}

}  // namespace kestor
