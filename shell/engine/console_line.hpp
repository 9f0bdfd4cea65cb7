// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace kestor {

// A console message of a page as one line of standard error:
// "kestor: console <level> <source>:<line>: <text>", with control
// characters escaped so that a message cannot add lines of its own.
std::string console_line(std::string_view level, std::string_view source, unsigned line,
                         std::string_view text);

}  // namespace kestor
