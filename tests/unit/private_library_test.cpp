// SPDX-License-Identifier: MIT
#include "shell/platform/posix/private_library.hpp"

#include <gtest/gtest.h>

namespace kestor {
namespace {

TEST(PrivateLibrary, ModuleLivesInLibKestorBesideTheProgramsBinFolder) {
  struct Case {
    std::optional<std::filesystem::path> executable_dir;
    std::string_view name;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      // Installed under the system prefix, another prefix, and in a build tree.
      {"/usr/bin", "kestor-webkitgtk.so", "/usr/lib/kestor/kestor-webkitgtk.so"},
      {"/opt/kestor/bin/", "kestor-webkitgtk.so", "/opt/kestor/lib/kestor/kestor-webkitgtk.so"},
      {"/src/build/dev/app", "m.so", "/src/build/dev/lib/kestor/m.so"},
      {"/a/./b/../bin", "m.so", "/a/lib/kestor/m.so"},
      // Never a bare name (the loader would search the system for it) and never outside.
      {std::nullopt, "m.so", std::nullopt},
      {"bin", "m.so", std::nullopt},
      {"", "m.so", std::nullopt},
      {"/usr/bin", "", std::nullopt},
      {"/usr/bin", "..", std::nullopt},
      {"/usr/bin", ".", std::nullopt},
      {"/usr/bin", "../../etc/m.so", std::nullopt},
      {"/usr/bin", "/lib/m.so", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(private_library_path(c.executable_dir, c.name), c.expected)
        << (c.executable_dir ? c.executable_dir->string() : "(none)") << " + " << c.name;
  }
}

}  // namespace
}  // namespace kestor
