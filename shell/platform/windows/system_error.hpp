// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace kestor::windows {

// The system's message for a Win32 error code or an HRESULT, as it comes
// (with its line break); empty when the system has none.
std::string system_message(std::uint32_t code);

// The text of a Win32 error code (GetLastError, or an HRESULT): the system's
// message and the code, as windows::error_text writes them.
std::string system_error_text(std::uint32_t code);

}  // namespace kestor::windows
