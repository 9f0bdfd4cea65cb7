// SPDX-License-Identifier: MIT
#include "base/held_exception.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include "base/fatal.hpp"

namespace kestor {
namespace {

// Keeps the first exception that escapes a handler until the event loop can end the process with
// it. The mutex guards the pointer, while the atomic flag lets the loop check without locking.
std::mutex held_mutex;
std::exception_ptr held;
std::atomic<bool> is_held{false};
std::atomic<void (*)()> notify_held{nullptr};

}  // namespace

void hold_exception(std::exception_ptr error) noexcept {
  {
    std::lock_guard lock(held_mutex);
    if (held) return;
    held = std::move(error);
    is_held = true;
  }
  // Called after the lock is released, so the callback may use these functions without deadlock.
  if (const auto notify = notify_held.load()) notify();
}

bool exception_held() noexcept {
  return is_held;
}

void on_exception_held(void (*notify)()) {
  notify_held = notify;
}

void raise_held_exception() {
  if (!is_held) return;
  std::exception_ptr error;
  {
    std::lock_guard lock(held_mutex);
    error = held;
  }
  std::string message = "unexpected error in an event handler";
  try {
    std::rethrow_exception(error);
  } catch (const FatalError& e) {
    // Reported where it was raised.
    fatal(message.append(": ").append(e.what()), e.where());
  } catch (const std::exception& e) {
    message.append(": ").append(e.what());
  } catch (...) {
  }
  // Reached by exceptions that carry no source location, so the report gives this line instead.
  fatal(message);
}

}  // namespace kestor
