// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shell/engine/close_policy.hpp"

#include "access/catalogue.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/families/app_listeners.hpp"

namespace kestor {

// Events the shell itself emits carry this prefix, e.g. "kestor://resized".
inline constexpr std::string_view shell_event_prefix = "kestor://";
// Emitted to a window's pages when its close is requested while a page in it listens.
inline constexpr std::string_view close_requested_event = "kestor://close-requested";
// Reserved: a page emits it with {"allow": true|false} to answer a close request.
inline constexpr std::string_view close_reply_event = "kestor://close-requested-reply";

// The `event` family: page listeners (listen, unlisten), events from pages
// (emit, emit_to) and from the shell, delivered to page handlers by script,
// and the close-request decision (see ClosePolicy; `clock` times the page's
// answer). It is the host's EventSink and an observer of the windows from
// initialisation on: window events reach pages as "kestor://<name>" (see
// window_json.hpp), a destroyed window as "kestor://destroyed" {label}. It
// also delivers to the application-level listeners the `app` family keeps in
// `app_listeners`.
using CloseClock = std::function<ClosePolicy::Clock::time_point()>;
std::unique_ptr<Facility> make_event_family(std::shared_ptr<AppListeners> app_listeners,
                                            CloseClock clock = ClosePolicy::Clock::now);
// The family's commands, as the permission catalogue lists them.
access::FamilyCatalogue event_catalogue();

}  // namespace kestor
