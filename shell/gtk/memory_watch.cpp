// SPDX-License-Identifier: MIT
#include "shell/gtk/memory_watch.hpp"

#include <dirent.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace kestor::gtk {
namespace {

constexpr std::string_view web_process_name = "WebKitWebProces";  // as /proc cuts it

// The parent and the name of process `pid`, from /proc/<pid>/stat:
// "pid (name) state ppid ...", where the name may hold spaces and ")".
struct ProcessFacts {
  long parent = 0;
  std::string name;
};
std::optional<ProcessFacts> process_facts(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessFacts facts;
  facts.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  if (!(rest >> state >> facts.parent)) return std::nullopt;
  return facts;
}

// Resident memory less the file-backed and shared part, in bytes, from
// /proc/<pid>/statm ("size resident shared ..." in pages).
std::optional<std::uint64_t> private_resident(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/statm");
  std::uint64_t size = 0, resident = 0, shared = 0;
  if (!(file >> size >> resident >> shared)) return std::nullopt;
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
  m_timer = g_timeout_add_seconds(
      1,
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

void MemoryWatch::check() {
  const auto limit = m_limit_mib * 1024 * 1024;
  const long self = static_cast<long>(getpid());
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() ||
        !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const auto facts = process_facts(pid);
    if (!facts || facts->parent != self || !facts->name.starts_with(web_process_name)) continue;
    const auto used = private_resident(pid);
    if (!used || *used < limit) continue;
    if (kill(static_cast<pid_t>(std::atol(pid.c_str())), SIGKILL) != 0) continue;
    std::fprintf(stderr,
                 "kestor: web content process %s held %llu MiB, over its memory limit of %llu MiB, "
                 "while too busy to see to it; it was ended\n",
                 pid.c_str(), static_cast<unsigned long long>(*used / (1024 * 1024)),
                 static_cast<unsigned long long>(m_limit_mib));
    m_ends.push_back(Clock::now());
  }
  closedir(proc);
}

}  // namespace kestor::gtk
