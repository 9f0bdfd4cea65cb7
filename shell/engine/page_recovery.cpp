// SPDX-License-Identifier: MIT
#include "shell/engine/page_recovery.hpp"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include "shell/engine/engine.hpp"

namespace kestor {
namespace {

// Helps a window whose page cannot be loaded or has stopped responding, through notices, a
// countdown to the next attempt and a choice between waiting and reloading. A failed load starts a
// chain of one-second ticks that ends in a retry, and a failure of that retry starts the next,
// longer countdown until a page is committed. State is kept by window label. Delayed calls are not
// cancelled: they carry the label and a generation number, look both up again when they run, and
// do nothing if the number has moved on.
constexpr std::chrono::seconds tick_period{1};

std::string seconds_text(std::chrono::seconds count) {
  const auto n = count.count();
  return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

// An address for a notice or a log line: control characters dropped, so
// that an address cannot break the line it is shown on.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Without the cast, bytes of UTF-8 text above 127 could be negative, compare below 0x20 and be
    // dropped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) out += c;
  }
  return out;
}

}  // namespace

std::string_view cause_text(LoadFailureCause cause) {
  switch (cause) {
    case LoadFailureCause::name_not_found:
      return "the server's name could not be found";
    case LoadFailureCause::refused:
      return "the server refused the connection";
    case LoadFailureCause::timed_out:
      return "the server did not answer in time";
    case LoadFailureCause::reset:
      return "the connection was cut off before the page arrived";
    case LoadFailureCause::unreachable:
      return "the network or the server cannot be reached";
    case LoadFailureCause::tls_handshake:
      return "a secure connection to the server could not be set up";
    case LoadFailureCause::other:
      break;
  }
  return "the connection to the server failed";
}

std::string unreachable_text(const LoadFailure& failure, std::chrono::seconds until_retry) {
  std::string text = "Cannot reach the panel at " + printable(failure.url) + ": ";
  text += cause_text(failure.cause);
  text += until_retry.count() > 0 ? ". Trying again in " + seconds_text(until_retry) + "."
                                  : ". Trying again now\u2026";
  return text;
}

std::chrono::seconds RetrySchedule::next() {
  // The count is taken before it is raised, so the first call after a reset uses attempt 0 and
  // waits `first`; attempt 3 waits eight times that, unless `steady` is shorter.
  const unsigned attempt = m_attempts++;
  // 1, 2, 4, 8, 16, then the steady wait; the shift stays small.
  if (attempt >= 5) return steady;
  return std::min(steady, first * (1 << attempt));
}

void PageRecovery::show_unreachable(Window& window, const Unreachable& state) {
  Notice notice;
  notice.id = std::string(unreachable_notice_id);
  notice.kind = NoticeKind::error;
  notice.text = unreachable_text(state.failure, state.left);
  // The button keeps the label and not the window, which may be gone by the time it is pressed;
  // retry looks it up again.
  notice.actions.push_back(
      {"Retry now", [this, label = std::string(window.label())] { retry(label); }});
  window.show_notice(std::move(notice));
}

void PageRecovery::load_failed(Window& window, LoadFailure failure) {
  const std::string label(window.label());
  // An entry that already exists is kept along with its schedule, so waits grow over repeated
  // failures and only the first one is logged.
  auto [it, first_failure] = m_unreachable.try_emplace(label);
  auto& state = it->second;
  if (first_failure) {
    std::cerr << "kestor: window `" << printable(label) << "` cannot reach "
              << printable(failure.url) << ": " << cause_text(failure.cause) << " ("
              << printable(failure.detail) << "); retrying by itself\n";
  }
  state.failure = std::move(failure);
  state.left = state.schedule.next();
  // Voids the ticks of an earlier countdown. Without this, two failures in a row would leave two
  // chains running, and the seconds would drop twice as fast.
  state.generation = ++m_generation;
  show_unreachable(window, state);
  m_backend.dispatch_after(
      tick_period, [this, label, generation = state.generation] { tick(label, generation); });
}

void PageRecovery::tick(std::string label, std::uint64_t generation) {
  auto it = m_unreachable.find(label);
  // The entry is gone once a page has arrived or the window was destroyed, and its number differs
  // once a retry or a new failure took over. Returning without a new dispatch ends this chain.
  if (it == m_unreachable.end() || it->second.generation != generation) return;
  auto& state = it->second;
  // With 4 seconds left, three ticks show 3, 2 and 1, and the fourth reaches 0 and retries.
  state.left -= tick_period;
  if (state.left.count() <= 0) {
    retry(label);
    return;
  }
  // If the window cannot be found, the countdown still runs on, and retry then drops the entry.
  if (auto* window = m_backend.find_window(label)) show_unreachable(*window, state);
  m_backend.dispatch_after(tick_period, [this, label = std::move(label), generation] {
    tick(std::move(label), generation);
  });
}

// Reached from the button, the end of a countdown and regained connectivity; a label without a
// failed load is ignored, so a late press does not reload a page that has arrived.
void PageRecovery::retry(std::string_view label) {
  auto it = m_unreachable.find(label);
  if (it == m_unreachable.end()) return;
  auto* window = m_backend.find_window(label);
  if (window == nullptr) {
    m_unreachable.erase(it);
    return;
  }
  auto& state = it->second;
  // Pending ticks of the countdown are void from here on.
  state.generation = ++m_generation;
  // Zero selects the "Trying again now" wording in unreachable_text.
  state.left = std::chrono::seconds{0};
  show_unreachable(*window, state);
  // The entry stays while the load runs, because its outcome decides what follows: page_committed
  // removes it, and load_failed takes the next wait from the same schedule. No tick is pending in
  // the meantime.
  window->load_url(state.failure.url);
}

void PageRecovery::page_committed(Window& window) {
  if (auto it = m_unreachable.find(window.label()); it != m_unreachable.end()) {
    m_unreachable.erase(it);
    window.hide_notice(unreachable_notice_id);
  }
  clear_hang(window);
}

void PageRecovery::connectivity_regained() {
  // The labels are copied first because retry can erase entries, which must not happen while the
  // map is being iterated.
  std::vector<std::string> labels;
  for (const auto& [label, state] : m_unreachable) labels.push_back(label);
  for (const auto& label : labels) {
    // The schedule starts over: the next failure is a new situation.
    if (auto it = m_unreachable.find(label); it != m_unreachable.end()) it->second.schedule.reset();
    retry(label);
  }
}

void PageRecovery::process_state_changed(Window& window, WebProcessState state) {
  const std::string label(window.label());
  if (state != WebProcessState::unresponsive) {
    clear_hang(window);
    return;
  }
  // Only the latest check counts, so a repeated report of an unresponsive page starts the wait
  // over. A label seen for the first time starts from 0 and gets 1.
  const auto generation = ++m_hang_checks[label];
  m_backend.dispatch_after(ask_after, [this, label, generation] { check_hang(label, generation); });
}

void PageRecovery::check_hang(std::string label, std::uint64_t generation) {
  const auto it = m_hang_checks.find(label);
  if (it == m_hang_checks.end() || it->second != generation) return;
  auto* window = m_backend.find_window(label);
  // The state is asked for again, since the notice should appear only if the page is unresponsive
  // at the end of the wait.
  if (window == nullptr || window->web_process_state() != WebProcessState::unresponsive) return;
  std::cerr << "kestor: the page of window `" << printable(label) << "` has not responded for "
            << ask_after.count() << " s; asking whether to wait or reload\n";
  Notice notice;
  notice.id = std::string(unresponsive_notice_id);
  notice.kind = NoticeKind::warning;
  notice.text = "The page is not responding: its scripts have kept it busy for " +
                seconds_text(ask_after) + ". Wait for it, or reload it?";
  // Passing on the current state covers both outcomes: a page that is still stuck starts another
  // full wait, and one that has recovered has its check voided.
  notice.actions.push_back({"Wait", [this, label] {
                              auto* shown = m_backend.find_window(label);
                              if (shown == nullptr) return;
                              shown->hide_notice(unresponsive_notice_id);
                              // Ask again if it is still stuck after as long.
                              process_state_changed(*shown, shown->web_process_state());
                            }});
  notice.actions.push_back({"Reload", [this, label] {
                              auto* shown = m_backend.find_window(label);
                              if (shown == nullptr) return;
                              // Hides the notice and voids any pending check before the process is
                              // restarted, so the question does not linger over the new page.
                              clear_hang(*shown);
                              // Before any page arrived there is nothing to reload.
                              if (auto url = shown->url(); !url.empty())
                                shown->restart_web_process(std::move(url));
                            }});
  window->show_notice(std::move(notice));
}

void PageRecovery::clear_hang(Window& window) {
  // A newer generation voids the check that may still be pending.
  ++m_hang_checks[std::string(window.label())];
  window.hide_notice(unresponsive_notice_id);
}

// Ticks that are still pending find no entry for the label and end there.
void PageRecovery::window_destroyed(std::string_view label) {
  if (auto it = m_unreachable.find(label); it != m_unreachable.end()) m_unreachable.erase(it);
  if (auto it = m_hang_checks.find(label); it != m_hang_checks.end()) m_hang_checks.erase(it);
}

}  // namespace kestor
