// SPDX-License-Identifier: MIT
#include "app/window_url.hpp"

#include <gtest/gtest.h>
#include <boost/url/parse.hpp>

namespace kestor::app {
namespace {

// Checks how a window's address is worked out from its manifest entry and a base address. The
// exact path "index.html" stands for the base itself, other app paths are resolved against it as
// relative references, and external addresses are kept unchanged.
TEST(WindowAddress, FollowsTheAddressRule) {
  const auto base = boost::urls::parse_absolute_uri("https://panel.example:8443/panel").value();
  struct Case {
    manifest::WindowUrl url;
    std::string_view expected;
  };
  // The base path has no trailing slash, so "help.html" replaces "panel". A leading "//" replaces
  // the host too and keeps only the scheme.
  const Case cases[] = {
      {manifest::AppPath{"index.html"}, "https://panel.example:8443/panel"},
      {manifest::AppPath{"help.html"}, "https://panel.example:8443/help.html"},
      {manifest::AppPath{"./index.html"}, "https://panel.example:8443/index.html"},
      {manifest::AppPath{"/index.html"}, "https://panel.example:8443/index.html"},
      {manifest::AppPath{"sub/page?x=1#f"}, "https://panel.example:8443/sub/page?x=1#f"},
      {manifest::AppPath{"../up"}, "https://panel.example:8443/up"},
      {manifest::AppPath{"INDEX.HTML"}, "https://panel.example:8443/INDEX.HTML"},
      {manifest::AppPath{"//elsewhere.example/x"}, "https://elsewhere.example/x"},
      {manifest::ExternalUrl{boost::urls::url("https://other.example/a/../b")},
       "https://other.example/a/../b"},
  };
  for (const auto& c : cases) {
    const auto got = window_address(c.url, base);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(got) << c.expected;
    EXPECT_EQ(got->buffer(), c.expected);
  }
}

TEST(WindowAddress, RefusesAnAppPathThatIsNotAReference) {
  const auto base = boost::urls::parse_absolute_uri("https://panel.example/panel").value();
  // Raw spaces are not allowed in a URL reference; the path is refused, not escaped.
  EXPECT_FALSE(window_address(manifest::AppPath{"bad path with spaces"}, base));
}

}  // namespace
}  // namespace kestor::app
