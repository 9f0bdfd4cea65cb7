// SPDX-License-Identifier: MIT
#include "shell/platform/windows/system_error.hpp"

#include <windows.h>

#include "shell/platform/windows/wide_text.hpp"
#include "shell/platform/windows/windows_paths.hpp"

namespace kestor::windows {

// Turns system error codes into UTF-8 text; system_error_text passes the message from
// system_message on to error_text together with its code. FormatMessageW allocates the buffer
// itself, so it is released with LocalFree once narrow has made the text.
std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) message = narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  return message;
}

std::string system_error_text(std::uint32_t code) {
  return error_text(system_message(code), code);
}

}  // namespace kestor::windows
