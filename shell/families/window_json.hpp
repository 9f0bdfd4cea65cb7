// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

#include "shell/engine/engine.hpp"
#include "shell/engine/window_event.hpp"

// How windows, monitors and window events look to pages: the one place that
// turns the engine's typed values into page JSON.
namespace kestor {

// {x, y} and {width, height}, physical pixels.
boost::json::value position_json(const PhysicalPosition& position);
boost::json::value size_json(const PhysicalSize& size);
// {name, position, size, workArea: {position, size}, scaleFactor}; null for none.
boost::json::value monitor_json(const std::optional<MonitorInfo>& monitor);
// "light" or "dark".
boost::json::value theme_json(ColorScheme theme);

// The name pages listen for, after the shell's prefix: "resized", "moved",
// "focus", "blur", "theme-changed", "scale-changed", "drag-enter",
// "drag-over", "drag-drop", "drag-leave".
std::string_view window_event_name(WindowEventKind kind);
// The event's payload: resized {width, height}; moved {x, y}; focus true;
// blur false; theme-changed "light" | "dark"; scale-changed {scaleFactor,
// size: {width, height}}; drag-enter and drag-drop {paths, position: {x, y}};
// drag-over {position: {x, y}}; drag-leave null.
boost::json::value window_event_json(const WindowEvent& event);

}  // namespace kestor
