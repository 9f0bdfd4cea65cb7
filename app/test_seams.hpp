// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace kestor::app {

// Fault injection for the end-to-end tests of the fatal paths. Only test
// builds have it; in a release build every check is a constant false.
#if defined(KESTOR_TEST_SEAMS) && KESTOR_TEST_SEAMS
// True when the environment variable KESTOR_TEST_FAULT names `fault`.
bool test_fault(std::string_view fault);
#else
constexpr bool test_fault(std::string_view) {
  return false;
}
#endif

}  // namespace kestor::app
