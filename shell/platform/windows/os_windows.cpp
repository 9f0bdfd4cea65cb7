// SPDX-License-Identifier: MIT
// Process and thread facilities on Win32.
#include <windows.h>

#include <string>
#include <thread>

#include "base/os.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/platform/windows/windows_paths.hpp"

namespace kestor::os {
namespace {

// Static objects are made on the thread that runs main().
const DWORD main_thread_id = GetCurrentThreadId();

// The name this program gave the calling thread; the system's description is
// set too, for debuggers.
thread_local std::string thread_name;

// What a new thread needs, handed over by pointer. It lives on the stack of run_on_new_thread(),
// which stays there until the thread has ended.
struct ThreadStart {
  std::function<void()> body;
  std::string name;
};

// SetThreadDescription, which the toolchain's headers do not declare.
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

void describe_thread(const std::string& name) {
  // Looked up once, at the first call. Where the system lacks the function the pointer is null and
  // only the program's own name for the thread is kept.
  static const auto function =
      reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (function != nullptr) function(GetCurrentThread(), windows::widen(name).c_str());
}

DWORD WINAPI thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Set before the body runs, so that current_thread_name() already answers correctly inside it.
  thread_name = start->name;
  describe_thread(start->name);
  start->body();
  return 0;
}

// To be called straight after the failed call, because another system call in between may replace
// the error code.
Result<void> last_error() {
  return make_error(windows::system_error_text(GetLastError()));
}

}  // namespace

std::string current_thread_name() {
  if (on_main_thread()) return "main";
  if (thread_name.empty()) return "<unnamed>";
  return thread_name;
}

bool on_main_thread() {
  return GetCurrentThreadId() == main_thread_id;
}

// Blocks until `body` has returned, so this serves to give work a stack of a chosen size, not to
// run it alongside the caller. Success means only that the thread ran; `body` has to report its
// own outcome.
Result<void> run_on_new_thread(std::string_view name, std::size_t stack_size,
                               std::function<void()> body) {
  ThreadStart start{std::move(body), std::string(name)};
  // The size is what the thread reserves, not what it commits at once.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, &start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return last_error();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

std::optional<std::filesystem::path> executable_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A path that does not fit is cut off and the buffer's full size returned, so only a smaller
    // length proves it complete. The buffer doubles from 260 up to 33280, the first size past the
    // limit below, and after that try the search ends.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

// Changes the process's own environment, which child processes inherit. The C runtime keeps a
// separate copy, so getenv() does not see the new value.
Result<void> set_environment(std::string_view name, std::string_view value) {
  if (!SetEnvironmentVariableW(windows::widen(name).c_str(), windows::widen(value).c_str()))
    return last_error();
  return {};
}

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  return windows::absolute_path(
      path, [](const std::filesystem::path& given) -> Result<std::filesystem::path> {
        const std::wstring text = given.wstring();
        if (text.empty()) return make_error(windows::system_error_text(ERROR_INVALID_NAME));
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
          const DWORD length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(buffer.size()),
                                                buffer.data(), nullptr);
          if (length == 0) return make_error(windows::system_error_text(GetLastError()));
          // A length below the buffer's size is the finished path without its null; otherwise it
          // is the size needed, null included. A result of 300 characters first returns 301, then
          // fits. It loops because the current directory, and with it the length, can change
          // between two calls.
          if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
          }
          buffer.resize(length);
        }
      });
}

}  // namespace kestor::os
