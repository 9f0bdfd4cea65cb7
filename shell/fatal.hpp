// SPDX-License-Identifier: MIT
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestor {

// Exit status of every fatal failure.
inline constexpr int fatal_exit_status = 101;

// Writes the fatal report to standard error: the failing thread, the source
// location and the message.
void write_fatal_report(std::string_view message,
                        std::source_location where = std::source_location::current());

// A failure that must end the process, carrying where it was raised, for
// code that runs on a thread whose owner decides how the process ends.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message,
                      std::source_location where = std::source_location::current())
      : std::runtime_error(message), m_where(where) {}
  const std::source_location& where() const { return m_where; }

 private:
  std::source_location m_where;
};

// Writes the fatal report and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace kestor
