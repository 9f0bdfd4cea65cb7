// SPDX-License-Identifier: MIT
#include "app/test_seams.hpp"

#include <cstdlib>

namespace kestor::app {

#if defined(KESTOR_TEST_SEAMS) && KESTOR_TEST_SEAMS
// Compares the variable's whole value, so it names one fault at a time; unset matches none.
bool test_fault(std::string_view fault) {
  const char* value = std::getenv("KESTOR_TEST_FAULT");
  return value != nullptr && fault == value;
}
#endif

}  // namespace kestor::app
