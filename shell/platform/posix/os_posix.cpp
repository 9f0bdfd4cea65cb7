// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "base/os.hpp"

namespace kestor::os {
namespace {

// Answers process and thread questions with Linux and POSIX calls, turning failures into an error
// text or an empty result. A new thread gets its work through a ThreadStart that stays on the
// starter's stack, which holds because the starter joins the thread before it returns.
struct ThreadStart {
  std::function<void()> body;
  std::string name;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

std::string current_thread_name() {
  // Asked first, because the main thread's system name is normally the program's own name.
  if (on_main_thread()) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "<unnamed>";
  return name;
}

bool on_main_thread() {
  // On Linux the main thread's id equals the process id.
  return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

Result<void> run_on_new_thread(std::string_view name, std::size_t stack_size,
                               std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return make_error(std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  // Linux allows 16 bytes for a thread name with its closing null. A longer one would be refused
  // whole, so it is cut to 15.
  ThreadStart start{std::move(body), std::string(name.substr(0, 15))};
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return make_error(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  // Blocks until the body is done; `start` must outlive its use in thread_main.
  pthread_join(thread, nullptr);
  return {};
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

Result<void> set_environment(std::string_view name, std::string_view value) {
  if (setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
    // Kept before the strings are built, since those calls may change errno.
    const int code = errno;
    return make_error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) +
                      ")");
  }
  return {};
}

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  if (!path.is_relative()) return path.lexically_normal();
  std::error_code error;
  auto current = std::filesystem::current_path(error);
  if (error) return make_error(error.message());
  return (current / path).lexically_normal();
}

}  // namespace kestor::os
