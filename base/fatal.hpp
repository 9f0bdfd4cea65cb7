// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestor {

// Where a fatal error was raised. Built from the compiler's builtins rather
// than SourceLocation, which not every toolchain we build with has.
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

#if defined(__has_builtin) && __has_builtin(__builtin_COLUMN)
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
    return {file, line, column};
  }
#else
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
    return {file, line, 0};
  }
#endif
};

// Exit status of every fatal failure.
inline constexpr int fatal_exit_status = 101;

// Writes the fatal report to standard error: the failing thread, the source
// location and the message.
void write_fatal_report(std::string_view message, SourceLocation where = SourceLocation::current());

// A failure that must end the process, carrying where it was raised, for
// code that runs on a thread whose owner decides how the process ends.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message, SourceLocation where = SourceLocation::current())
      : std::runtime_error(message), m_where(where) {}
  const SourceLocation& where() const { return m_where; }

 private:
  SourceLocation m_where;
};

// Writes the fatal report and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message, SourceLocation where = SourceLocation::current());

}  // namespace kestor
