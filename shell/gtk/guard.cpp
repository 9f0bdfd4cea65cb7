// SPDX-License-Identifier: MIT
#include "shell/gtk/guard.hpp"

#include <glib.h>

#include <mutex>
#include <string>

#include "base/fatal.hpp"

namespace kestor::gtk {
namespace {

std::mutex held_mutex;
std::exception_ptr held;

gboolean raise_held(gpointer) {
  std::exception_ptr error;
  {
    std::lock_guard lock(held_mutex);
    error = held;
  }
  std::string message = "unexpected error in an event handler";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message.append(": ").append(e.what());
  } catch (...) {
  }
  fatal(message);
}

}  // namespace

void hold_exception(std::exception_ptr error) noexcept {
  std::lock_guard lock(held_mutex);
  if (held) return;  // the first one ends the process
  held = std::move(error);
  // The highest priority runs right after the handler that is being
  // dispatched has returned into the main loop.
  g_idle_add_full(G_PRIORITY_HIGH - 100, raise_held, nullptr, nullptr);
}

}  // namespace kestor::gtk
