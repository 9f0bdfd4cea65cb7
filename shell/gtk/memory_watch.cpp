// SPDX-License-Identifier: MIT
#include "shell/gtk/memory_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kestor::gtk {
namespace {

constexpr std::string_view web_process_name = "WebKitWebProces";  // as /proc cuts it

// The text of a small /proc file, read with one call; empty when it cannot
// be read.
std::string read_small(const char* path) {
  char buffer[512];
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const auto got = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// What process `pid` is to process `self`, from /proc/<pid>/stat:
// "pid (name) state ppid ...", where the name may hold spaces and ")".
enum class Kin { web_process, other_child, stranger };
Kin kin_of(long pid, long self) {
  const auto path = "/proc/" + std::to_string(pid) + "/stat";
  const auto line = read_small(path.c_str());
  const auto open_at = line.find('(');
  const auto close_at = line.rfind(')');
  if (open_at == std::string::npos || close_at == std::string::npos || close_at < open_at)
    return Kin::stranger;
  char state = 0;
  long parent = 0;
  if (std::sscanf(line.c_str() + close_at + 1, " %c %ld", &state, &parent) != 2 || parent != self)
    return Kin::stranger;
  // A child that has not started the web process's program yet is looked at
  // again next time.
  return std::string_view(line).substr(open_at + 1).starts_with(web_process_name)
             ? Kin::web_process
             : Kin::other_child;
}

// Resident memory less the file-backed and shared part, in bytes, from
// /proc/<pid>/statm ("size resident shared ..." in pages); nothing once the
// process is gone.
std::optional<std::uint64_t> private_resident(long pid) {
  const auto path = "/proc/" + std::to_string(pid) + "/statm";
  const auto text = read_small(path.c_str());
  unsigned long long size = 0, resident = 0, shared = 0;
  if (std::sscanf(text.c_str(), "%llu %llu %llu", &size, &resident, &shared) != 3)
    return std::nullopt;
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return (resident - std::min(resident, shared)) * page;
}

}  // namespace

MemoryWatch& MemoryWatch::instance() {
  static MemoryWatch watch;
  return watch;
}

void MemoryWatch::add_window(std::uint64_t limit_mib) {
  ++m_windows;
  m_limit_mib = std::max(m_limit_mib, limit_mib);
  if (m_timer != 0) return;
  // A timer of its own, not one the loop may put off to the next whole
  // second: a page can take a gigabyte in that time.
  m_timer = g_timeout_add(
      static_cast<guint>(check_every.count()),
      +[](gpointer) -> gboolean {
        instance().check();
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

void MemoryWatch::remove_window() {
  if (m_windows == 0 || --m_windows != 0) return;
  if (m_timer != 0) g_source_remove(m_timer);
  m_timer = 0;
}

bool MemoryWatch::claim_end() {
  const auto now = Clock::now();
  while (!m_ends.empty() && now - m_ends.front() > claim_within) m_ends.pop_front();
  if (m_ends.empty()) return false;
  m_ends.pop_front();
  return true;
}

void MemoryWatch::find_web_processes() {
  const long self = static_cast<long>(getpid());
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  std::vector<long> now;
  now.reserve(m_seen.size() + 16);
  while (const dirent* entry = readdir(proc)) {
    const std::string_view name = entry->d_name;
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    now.push_back(std::atol(entry->d_name));
  }
  closedir(proc);
  std::sort(now.begin(), now.end());
  std::vector<long> seen;
  seen.reserve(now.size());
  for (const long pid : now) {
    if (!std::binary_search(m_seen.begin(), m_seen.end(), pid)) {
      const auto kin = kin_of(pid, self);
      if (kin == Kin::other_child) continue;
      if (kin == Kin::web_process) m_known.push_back(pid);
    }
    seen.push_back(pid);
  }
  m_seen = std::move(seen);
}

void MemoryWatch::check() {
  const auto now = Clock::now();
  // Listing /proc costs about 0.1 ms: once a second, or at once while no web
  // process is known.
  if (m_known.empty() || ++m_ticks % looks_every == 0) find_web_processes();
  const auto limit = m_limit_mib * 1024 * 1024;
  std::erase_if(m_known, [&](long pid) {
    const auto used = private_resident(pid);
    if (!used) return true;  // gone
    if (*used < limit) return false;
    if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) return true;
    std::fprintf(
        stderr,
        "kestor: web content process %ld held %llu MiB, over its memory limit of %llu MiB, "
        "while too busy to see to it; it was ended\n",
        pid, static_cast<unsigned long long>(*used / (1024 * 1024)),
        static_cast<unsigned long long>(m_limit_mib));
    m_ends.push_back(now);
    return true;
  });
}

}  // namespace kestor::gtk
