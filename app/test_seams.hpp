// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestor::app {

// Fault injection for the end-to-end tests of the fatal paths. Only test
// builds have it; in a release build every check is a constant false.
#if defined(KESTOR_TEST_SEAMS) && KESTOR_TEST_SEAMS
// True when the environment variable KESTOR_TEST_FAULT names `fault`.
bool test_fault(std::string_view fault);
// The page processes' memory limit in MiB that the environment variable
// KESTOR_TEST_PAGE_MEMORY_MIB sets (a positive decimal number), so that a
// case can run a page out of memory quickly and safely.
std::optional<std::uint64_t> test_page_memory_limit_mib();
#else
constexpr bool test_fault(std::string_view) {
  return false;
}
constexpr std::optional<std::uint64_t> test_page_memory_limit_mib() {
  return std::nullopt;
}
#endif

}  // namespace kestor::app
