// SPDX-License-Identifier: MIT
#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/os.hpp"

namespace kestor {

// Builds the whole report in one string, so that it goes out in a single write. fatal() writes
// this report first and then ends the process through os::exit_now().
void write_fatal_report(std::string_view message, SourceLocation where) {
  std::string report = "kestor: fatal error in thread '";
  report.append(os::current_thread_name()).append("' at ").append(where.file);
  report.append(":").append(std::to_string(where.line));
  // Column 0 means that none is known, so the location then ends with the line number.
  if (where.column != 0) report.append(":").append(std::to_string(where.column));
  report.append(": ");
  report.append(message).push_back('\n');
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view message, SourceLocation where) {
  write_fatal_report(message, where);
  os::exit_now(fatal_exit_status);
}

namespace os {

// Plain C++ on every system: no platform part of its own.
void exit_now(int status) {
  // _Exit runs no destructors or atexit handlers and need not flush, so buffered output is pushed
  // out first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace os
}  // namespace kestor
