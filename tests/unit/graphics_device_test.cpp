// SPDX-License-Identifier: MIT
#include "shell/platform/posix/graphics_device.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kestor {
namespace {

namespace fs = std::filesystem;

TEST(GraphicsDevice, ADrmNodeOrAVendorsOwnDeviceCountsAndNothingElse) {
  struct Case {
    std::vector<std::string> entries;  // below the device folder
    bool expected;
  };
  const Case cases[] = {
      {{"dri/card0"}, true},
      {{"dri/renderD128"}, true},
      {{"dri/by-path/pci-0000:00:02.0-render", "dri/renderD129"}, true},
      {{"nvidia0", "nvidiactl"}, true},
      // A machine without a GPU: a display but no device to render on.
      {{"null", "tty0", "fb0"}, false},
      {{"dri/by-path/x"}, false},
      // The bare prefixes are no device names.
      {{"dri/card", "dri/renderD", "nvidia"}, false},
      {{}, false},
  };
  const fs::path root = fs::path(::testing::TempDir()) / "graphics-device-test";
  for (const auto& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& entry : c.entries) {
      fs::create_directories((root / entry).parent_path());
      std::ofstream(root / entry).put('\0');
    }
    std::string listed;
    for (const auto& entry : c.entries) listed += entry + " ";
    EXPECT_EQ(has_graphics_device(root), c.expected) << listed;
  }
  fs::remove_all(root);
  // A folder that is not there holds no device.
  EXPECT_FALSE(has_graphics_device(root));
}

}  // namespace
}  // namespace kestor
