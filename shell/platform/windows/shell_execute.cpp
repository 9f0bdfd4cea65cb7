// SPDX-License-Identifier: MIT
#include "shell/platform/windows/shell_execute.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "shell/platform/windows/desktop_steps.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::windows {

void enter_com_apartment() {
  thread_local const bool entered = [] {
    // S_FALSE and RPC_E_CHANGED_MODE both leave the thread able to make the
    // calls; nothing else is worth telling the caller about.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return true;
  }();
  (void)entered;
}

std::optional<std::uint32_t> shell_execute(const std::wstring& file, const wchar_t* verb) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return std::nullopt;
  return GetLastError();
}

Result<void> open_with_default_handler(std::string_view url) {
  enter_com_apartment();
  if (const auto code = shell_execute(widen(url), nullptr))
    return make_error(os_error_text(system_message(*code), *code));
  return {};
}

}  // namespace kestor::windows
