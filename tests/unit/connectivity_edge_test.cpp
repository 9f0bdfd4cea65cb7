// SPDX-License-Identifier: MIT
#include "shell/platform/windows/connectivity_edge.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestor::windows {
namespace {

// Feeds sequences of online reports to a fresh ConnectivityEdge and expects true only for an
// online report that directly follows an offline one.
TEST(ConnectivityEdge, RetriesOnlyWhenTheNetworkWasGoneAndIsBack) {
  struct Case {
    std::vector<bool> reports;  // online, in order
    std::vector<bool> regained;
  };
  // A first report of online is no return. In the third row, two offline reports give one true at
  // the third report, and the repeated online gives false.
  const Case cases[] = {
      {{true, true}, {false, false}},
      {{false, true}, {false, true}},
      {{false, false, true, true, false, true}, {false, false, true, false, false, true}},
      {{true, false, true}, {false, false, true}},
  };
  for (const auto& c : cases) {
    ConnectivityEdge edge;
    std::vector<bool> regained;
    for (const bool online : c.reports) regained.push_back(edge.regained(online));
    EXPECT_EQ(regained, c.regained);
  }
}

}  // namespace
}  // namespace kestor::windows
