// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <utility>

namespace kestor::win32 {

// Holds an exception that escaped an event handler. It must never unwind
// through the system's frames (a window procedure, a COM callback): the
// message loop raises it again once the message being dispatched has
// returned, and it ends the process (status 101). The first one held wins.
void hold_exception(std::exception_ptr error) noexcept;

// Ends the process with the fatal report of the held exception, if there is
// one. The message loop calls it between messages, outside any handler.
void raise_held_exception();

// Whether an exception is held: the rest of a batch of work waits.
bool exception_held() noexcept;

// Runs `body` for a system callback; an exception is held, and `fallback`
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

}  // namespace kestor::win32
