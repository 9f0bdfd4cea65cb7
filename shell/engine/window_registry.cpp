// SPDX-License-Identifier: MIT
#include "shell/engine/window_registry.hpp"

#include <algorithm>
#include <string>

#include "shell/engine/engine.hpp"
#include "shell/engine/window_observer.hpp"

namespace kestor {

// Keeps two lists of plain pointers, windows and observers, and turns each backend report into one
// call per observer in registration order. The search here keeps an observer from being listed,
// and so told, twice. Callbacks run while the observer list is being walked, so an observer must
// not register another from inside one.
void WindowRegistry::observe(WindowObserver& observer) {
  if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
    m_observers.push_back(&observer);
}

void WindowRegistry::add(Window& window) {
  m_windows.push_back(&window);
  for (auto* observer : m_observers) observer->on_window_created(window);
}

void WindowRegistry::page_committed(Window& window, std::string_view address) {
  for (auto* observer : m_observers) observer->on_page_committed(window, address);
}

void WindowRegistry::window_event(Window& window, const WindowEvent& event) {
  for (auto* observer : m_observers) observer->on_window_event(window, event);
}

bool WindowRegistry::close_requested(Window& window) {
  bool allowed = true;
  // No early exit: a refusal by the first observer still lets the later ones see the request.
  for (auto* observer : m_observers)
    if (!observer->on_close_requested(window)) allowed = false;
  return allowed;
}

std::optional<int> WindowRegistry::remove(Window& window) {
  const auto it = std::find(m_windows.begin(), m_windows.end(), &window);
  if (it == m_windows.end()) return std::nullopt;
  // Erased before the observers hear of it, so a lookup by label from their callbacks no longer
  // finds this window.
  m_windows.erase(it);
  // The label outlives what the observers do with the window's name.
  const std::string label(window.label());
  for (auto* observer : m_observers) observer->on_window_destroyed(label);
  // Tested after the callbacks, so a window added by one of them keeps the loop going.
  if (!m_windows.empty()) return std::nullopt;
  bool vetoed = false;
  for (auto* observer : m_observers)
    if (observer->on_exit_requested(last_window_exit_code)) vetoed = true;
  if (vetoed) return std::nullopt;
  return last_window_exit_code;
}

Window* WindowRegistry::find(std::string_view label) const {
  for (auto* window : m_windows)
    if (window->label() == label) return window;
  return nullptr;
}

}  // namespace kestor
