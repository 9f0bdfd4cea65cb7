// SPDX-License-Identifier: MIT
#include "shell/engine/console_line.hpp"

#include <gtest/gtest.h>

namespace kestor {
namespace {

// Checks that each console message becomes one line of output, with control characters escaped and
// an empty source shown as (page).
TEST(ConsoleLine, OneLinePerMessageWithLevelSourceAndLine) {
  struct Case {
    const char* level;
    const char* source;
    unsigned line;
    // The last text needs its explicit length of 8, since a plain C string would end at the NUL
    // and leave the escape character untested.
    std::string text;
    std::string written;
  } const cases[] = {
      {"log", "https://panel.kestor.test/panel", 12, "hello",
       "kestor: console log https://panel.kestor.test/panel:12: hello\n"},
      {"error", "", 0, "two\nlines", "kestor: console error (page):0: two\\nlines\n"},
      {"warning", "a.js", 3, std::string("nul\0\x1b[2J", 8),
       "kestor: console warning a.js:3: nul\\x00\\x1b[2J\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(console_line(c.level, c.source, c.line, c.text), c.written);
}

}  // namespace
}  // namespace kestor
