// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/engine/window_event.hpp"

namespace kestor {

class Window;
class WindowObserver;

// The windows that exist, in creation order, and the observers of their
// life. The backend adds a window once it is created, reports what happens
// to it here, and removes it when it is destroyed; the registry tells every
// observer, in the order they came, once each. The rule for the end of the
// program is here too: when the last window is destroyed, the loop ends with
// exit code 0 unless an observer vetoes it. UI thread only.
class WindowRegistry {
 public:
  // Exit code when the last window is gone.
  static constexpr int last_window_exit_code = 0;

  // Observers live as long as the registry; adding one that is there
  // already does nothing.
  void observe(WindowObserver& observer);

  // The backend's reports.
  void add(Window& window);
  void page_committed(Window& window, std::string_view address);
  void window_event(Window& window, const WindowEvent& event);
  // Asks every observer; true (the window may go) when none kept it.
  bool close_requested(Window& window);
  // Removes a destroyed window and tells the observers. Returns the code the
  // loop should end with when it was the last window and nobody vetoed the
  // exit; nothing when the loop goes on. A window that is not here changes
  // nothing.
  std::optional<int> remove(Window& window);

  std::span<Window* const> windows() const { return m_windows; }
  Window* find(std::string_view label) const;
  bool empty() const { return m_windows.empty(); }

 private:
  std::vector<Window*> m_windows;
  std::vector<WindowObserver*> m_observers;
};

}  // namespace kestor
