// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace kestor::gtk {

// Ends a page's process that goes over its memory limit while its main
// thread is too busy for the engine's own check, which runs on that thread
// (a script that allocates in a loop and never returns). Every check_every it
// reads the memory of each of this program's web content processes (its
// children named WebKitWebProcess, from /proc: resident memory less what is
// file-backed or shared, which is what a page takes) and ends one over the
// limit with SIGKILL. The engine then reports that process as crashed; the
// window whose page it ran claims the end with claim_end(). A window's
// web process is not among the engine's public facts, hence the children
// and the claim. Once a second (and at every check while it knows none) the
// watch lists /proc and reads the parent of only the processes that are new
// since its last look, so that a new web process (after a crash, or a
// navigation that moves the page to a process of its own) is watched within
// a second while a quiet window costs about 0.1 ms a second. UI thread only.
class MemoryWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an end waits for its window to claim it.
  static constexpr std::chrono::seconds claim_within{10};
  // How often the memory is read: a runaway page takes about a gigabyte a
  // second.
  static constexpr std::chrono::milliseconds check_every{250};
  // Every how many checks /proc is listed for new web processes.
  static constexpr unsigned looks_every = 4;

  static MemoryWatch& instance();

  // A window with page processes limited to `limit_mib` opens, or closes.
  // The watch runs while a window is open.
  void add_window(std::uint64_t limit_mib);
  void remove_window();

  // True when a page process was ended for its memory within
  // claim_within and not claimed yet: the crash the caller was told of was
  // that end.
  bool claim_end();

 private:
  MemoryWatch() = default;
  void check();
  void find_web_processes();

  unsigned m_windows = 0;
  std::uint64_t m_limit_mib = 0;
  unsigned m_timer = 0;
  std::deque<Clock::time_point> m_ends;
  std::vector<long> m_known;  // the web processes found, by id
  std::vector<long> m_seen;   // every process at the last look, in order
  unsigned m_ticks = 0;
};

}  // namespace kestor::gtk
