// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "shell/engine/window_event.hpp"

namespace kestor {

class Window;

// The life of the program's windows, as the backend reports it through the
// WindowRegistry: each observer hears each happening once. Everything has a
// default, so an observer overrides only what it cares about. UI thread only.
class WindowObserver {
 public:
  virtual ~WindowObserver() = default;

  // `window` exists and is in the registry.
  virtual void on_window_created(Window& /*window*/) {}
  // A new document replaced the page of `window` (and of its web view,
  // labelled like the window): what the previous page held is gone.
  // `address` is the new page's, as the engine reports it.
  virtual void on_page_committed(Window& /*window*/, std::string_view /*address*/) {}
  // Something happened to `window` that pages may listen for.
  virtual void on_window_event(Window& /*window*/, const WindowEvent& /*event*/) {}
  // The user asked to close `window`: true lets it be destroyed now, false
  // keeps it (the observer then sees to the request itself).
  virtual bool on_close_requested(Window& /*window*/) { return true; }
  // The window `label` and its web view were destroyed and left the
  // registry.
  virtual void on_window_destroyed(std::string_view /*label*/) {}
  // The last window is gone and the loop would end with `code`: true vetoes
  // the exit.
  virtual bool on_exit_requested(int /*code*/) { return false; }
};

}  // namespace kestor
