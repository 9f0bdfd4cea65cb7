// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <utility>

namespace kestor::gtk {

// Holds an exception that escaped an event handler. It must never unwind
// through the toolkit's C frames: it is raised again on the main thread once
// the current event has been dispatched, and ends the process (status 101).
void hold_exception(std::exception_ptr error) noexcept;

// Runs `body` for a toolkit callback; an exception is held, and `fallback`
// is returned in its place.
template <class Body, class T>
T guarded(Body&& body, T fallback) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    hold_exception(std::current_exception());
    return fallback;
  }
}

template <class Body>
void guarded(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    hold_exception(std::current_exception());
  }
}

}  // namespace kestor::gtk
