// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "shell/engine/geometry.hpp"

namespace kestor {

enum class ColorScheme { light, dark };

// What happens to a window that pages may listen for, as the backend reports
// it. Geometry is in physical pixels; drag positions are relative to the web
// view.
enum class WindowEventKind {
  resized,        // PhysicalSize: the client area's new size
  moved,          // PhysicalPosition: the window's new position
  focus,          // bool true: the window got the keyboard focus
  blur,           // bool false: it lost it
  theme_changed,  // ColorScheme: the desktop's new choice
  scale_changed,  // ScaleChange
  drag_enter,     // FileDrag: files dragged onto the web view
  drag_over,      // PhysicalPosition: the drag moved
  drag_drop,      // FileDrag: the files were dropped
  drag_leave,     // nothing: the drag left without a drop
};

struct ScaleChange {
  double scale_factor = 1.0;
  PhysicalSize size;  // the client area at the new scale
  bool operator==(const ScaleChange&) const = default;
};

struct FileDrag {
  std::vector<std::string> paths;  // local files only
  PhysicalPosition position;
  bool operator==(const FileDrag&) const = default;
};

using WindowEventPayload = std::variant<std::monostate, PhysicalSize, PhysicalPosition, bool,
                                        ColorScheme, ScaleChange, FileDrag>;

// One event with its payload. Made by the factories below, which pair each
// kind with its payload type.
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::resized;
  WindowEventPayload payload;

  static WindowEvent resized(PhysicalSize size) { return {WindowEventKind::resized, size}; }
  static WindowEvent moved(PhysicalPosition position) { return {WindowEventKind::moved, position}; }
  static WindowEvent focus() { return {WindowEventKind::focus, true}; }
  static WindowEvent blur() { return {WindowEventKind::blur, false}; }
  static WindowEvent theme_changed(ColorScheme theme) {
    return {WindowEventKind::theme_changed, theme};
  }
  static WindowEvent scale_changed(double scale_factor, PhysicalSize size) {
    return {WindowEventKind::scale_changed, ScaleChange{scale_factor, size}};
  }
  static WindowEvent drag_enter(std::vector<std::string> paths, PhysicalPosition position) {
    return {WindowEventKind::drag_enter, FileDrag{std::move(paths), position}};
  }
  static WindowEvent drag_over(PhysicalPosition position) {
    return {WindowEventKind::drag_over, position};
  }
  static WindowEvent drag_drop(std::vector<std::string> paths, PhysicalPosition position) {
    return {WindowEventKind::drag_drop, FileDrag{std::move(paths), position}};
  }
  static WindowEvent drag_leave() { return {WindowEventKind::drag_leave, std::monostate{}}; }

  bool operator==(const WindowEvent&) const = default;
};

}  // namespace kestor
