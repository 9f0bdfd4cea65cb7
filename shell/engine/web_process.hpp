// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestor {

// The state of the process that runs a window's page, as the engine reports it.
enum class WebProcessState {
  responsive,
  unresponsive,  // alive but not answering the engine
  gone,          // ended or crashed; no page runs until the next load
};

// Why a window's page process ended, as far as the recovery tells apart.
enum class WebProcessEnd {
  crashed,        // crashed, or was ended from outside
  out_of_memory,  // went over its memory limit, and the engine ended it
};

// The memory a page's process may use before the engine ends it, where the
// engine takes a limit (WebKitGTK): a quarter of the machine's physical
// memory, at least 1 GiB and at most 4 GiB. A control panel lives well
// within 1 GiB, so the floor ends only a page that runs away, also on a
// small machine; a quarter leaves the rest of the machine what it needs
// when a page does; a runaway page is ended at 4 GiB on a large machine
// too, for no panel needs more.
inline constexpr std::uint64_t page_memory_floor_mib = 1024;
inline constexpr std::uint64_t page_memory_ceiling_mib = 4096;
constexpr std::uint64_t page_memory_limit_mib(std::uint64_t physical_bytes) {
  return std::clamp<std::uint64_t>(physical_bytes / 4 / (1024 * 1024), page_memory_floor_mib,
                                   page_memory_ceiling_mib);
}

// The window's notice when its page's process ended and the user decides.
inline constexpr const char* process_ended_notice_text =
    "The panel stopped working: its web content process ended twice within a short time.";
// The same after the process went over its memory limit: `limit_mib` where
// the program set it, nothing where the engine keeps its own.
inline std::string out_of_memory_notice_text(std::optional<std::uint64_t> limit_mib) {
  std::string text = "The panel stopped working: its web content process ";
  text += limit_mib ? "went over its memory limit of " + std::to_string(*limit_mib) + " MiB"
                    : std::string("ran out of memory");
  return text + ".";
}

// What to do when a window's page process ends unexpectedly: reload the
// panel by itself once; if it ends again soon after that reload, the page
// is likely to keep crashing, so stop and let the user decide (a notice
// with a "Reload" button) instead of looping. A process that went over its
// memory limit is not reloaded at all: the page would fill its memory
// again, however long it takes, and each round costs the machine the whole
// limit. Pure; the caller brings the clock. Header-only, as the engine
// module uses it.
class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // How soon after an automatic reload a second end counts as "again". A
  // panel load plus its first scripts take a few seconds; thirty seconds
  // catch a page that brings its process down while loading or right after,
  // while an end hours later (the system reclaiming memory, say) still gets
  // a quiet reload.
  static constexpr std::chrono::seconds crash_window{30};

  enum class Action { reload, ask_user };

  Action process_ended(Clock::time_point now, WebProcessEnd end = WebProcessEnd::crashed) {
    if (end == WebProcessEnd::out_of_memory) return Action::ask_user;
    if (m_last_reload && now - *m_last_reload < crash_window) return Action::ask_user;
    m_last_reload = now;
    return Action::reload;
  }

 private:
  std::optional<Clock::time_point> m_last_reload;
};

}  // namespace kestor
