// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <utility>

namespace kestor {

// An exception that escaped an event handler. It must never unwind through
// the toolkit's or the system's frames (a signal handler, a window
// procedure, a COM callback): it is held, and the event loop raises it again
// once the event being dispatched has returned, which ends the process with
// the fatal report (status 101). The first one held wins.
void hold_exception(std::exception_ptr error) noexcept;

// Whether an exception is held: the rest of a batch of work waits.
bool exception_held() noexcept;

// Ends the process with the fatal report of the held exception, if there is
// one. The event loop calls it between events, outside any handler.
void raise_held_exception();

// Called once, when the first exception is held (an event loop that does
// not check between events schedules raise_held_exception() here). Set it
// before the loop runs.
void on_exception_held(void (*notify)());

// Runs `body` for a toolkit or system callback; an exception is held, and
// `fallback` is returned in its place.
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

}  // namespace kestor
