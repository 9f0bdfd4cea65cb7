// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// UTF-8 (the program's text) to and from UTF-16 (the Win32 API's text).
namespace kestor::windows {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace kestor::windows
