// SPDX-License-Identifier: MIT
#include "app/test_seams.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kestor::app {

#if defined(KESTOR_TEST_SEAMS) && KESTOR_TEST_SEAMS
bool test_fault(std::string_view fault) {
  const char* value = std::getenv("KESTOR_TEST_FAULT");
  return value != nullptr && fault == value;
}

std::optional<std::uint64_t> test_page_memory_limit_mib() {
  const char* value = std::getenv("KESTOR_TEST_PAGE_MEMORY_MIB");
  if (value == nullptr) return std::nullopt;
  const char* end = value + std::strlen(value);
  std::uint64_t mib = 0;
  const auto [stop, error] = std::from_chars(value, end, mib);
  if (error != std::errc() || stop != end || mib == 0) return std::nullopt;
  return mib;
}
#endif

}  // namespace kestor::app
