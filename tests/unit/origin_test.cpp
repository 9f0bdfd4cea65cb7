// SPDX-License-Identifier: MIT
#include "access/origin.hpp"

#include <string>

#include <gtest/gtest.h>
#include <boost/url/parse.hpp>

namespace kestor::access {
namespace {

struct OriginCase {
  const char* page;
  bool local;
};

void expect_origins(const char* panel, std::initializer_list<OriginCase> cases) {
  const OriginTest test(boost::urls::parse_uri(panel).value(), {"asset"});
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(std::string("panel ") + panel + ", page " + c.page);
    const Origin origin = test.classify(c.page);
    EXPECT_EQ(origin.is_local(), c.local);
    // A remote origin carries the page address unchanged.
    EXPECT_EQ(origin.url, c.local ? "" : c.page);
  }
}

TEST(OriginTest, PanelOriginIsLocalAndEverythingElseRemote) {
  expect_origins("https://panel-host:8443/panel",
                 {
                     {"https://panel-host:8443/panel", true},
                     // Path, query and fragment play no part.
                     {"https://panel-host:8443/other/page?q=1#top", true},
                     {"https://panel-host:8443", true},
                     // The engine may report characters a strict URI parser refuses.
                     {"https://panel-host:8443/a|b^c{d}", true},
                     // Userinfo does not change which server the page came from.
                     {"https://user:secret@panel-host:8443/panel", true},
                     // Another host, scheme or port.
                     {"https://other-host:8443/panel", false},
                     {"http://panel-host:8443/panel", false},
                     {"https://panel-host:8444/panel", false},
                     {"https://panel-host/panel", false},
                     {"https://panel-host:443/panel", false},
                     {"https://panel-host:/panel", false},
                     // Hosts are compared exactly.
                     {"https://PANEL-HOST:8443/panel", false},
                     {"https://panel-host.:8443/panel", false},
                     {"HTTPS://panel-host:8443/panel", false},
                     // Look-alikes that a string search would take for the panel.
                     {"https://panel-host.evil.test:8443/panel", false},
                     {"https://evil.test/?panel-host:8443", false},
                     {"https://evil.test#@panel-host:8443", false},
                     {"https://evil.test/@panel-host:8443", false},
                     {"https://panel-host:8443@evil.test/panel", false},
                     {"https://panel-host:84430/panel", false},
                     {"https://panel-host:8443:8443/panel", false},
                     {"https://panel-host:8443.evil.test/panel", false},
                     {"https://panel-host@evil.test:8443/panel", false},
                     {"https://evil.test\\@panel-host:8443/panel", false},
                     // IP-address hosts.
                     {"https://127.0.0.1:8443/panel", false},
                     {"https://[::1]:8443/panel", false},
                     // Addresses without a usable authority.
                     {"", false},
                     {"panel-host:8443", false},
                     {"about:blank", false},
                     {"data:text/html,<p>panel-host</p>", false},
                     {"https://panel-host:99999/panel", false},
                     {"https://pa nel-host:8443/", false},
                     {"https://[::1/panel", false},
                 });
}

TEST(OriginTest, DefaultPortCountsAsNoPort) {
  expect_origins("https://panel-host/panel", {
                                                 {"https://panel-host/panel", true},
                                                 {"https://panel-host:443/panel", true},
                                                 {"https://panel-host:/panel", true},
                                                 {"https://panel-host:8443/panel", false},
                                                 {"http://panel-host/panel", false},
                                                 {"http://panel-host:443/panel", false},
                                             });
  expect_origins("https://panel-host:443/panel", {
                                                     {"https://panel-host/x", true},
                                                     {"https://panel-host:443/x", true},
                                                 });
}

// The loopback demo panel has an IP-address host, which still counts for the
// panel-origin test.
TEST(OriginTest, IpAddressPanelMatchesItsOwnOrigin) {
  expect_origins("http://127.0.0.1:8750/panel", {
                                                    {"http://127.0.0.1:8750/panel", true},
                                                    {"http://127.0.0.1:8751/panel", false},
                                                    {"http://127.0.0.1/panel", false},
                                                    {"https://127.0.0.1:8750/panel", false},
                                                    {"http://localhost:8750/panel", false},
                                                });
  expect_origins("https://[::1]:8443/panel", {
                                                 {"https://[::1]:8443/panel", true},
                                                 {"https://[::2]:8443/panel", false},
                                             });
}

TEST(OriginTest, ShellContentAndCustomSchemeHostsAreLocal) {
  expect_origins("https://panel-host:8443/panel",
                 {
                     // The shell's own content host, by scheme and host alone.
                     {"https://perch.localhost/index.html", true},
                     {"http://perch.localhost/", true},
                     {"https://perch.localhost:9000/", true},
                     {"ftp://perch.localhost/", false},
                     {"perch://localhost/", false},
                     {"https://perch.localhost.evil.test/", false},
                     {"https://perch.localhost./", false},
                     {"https://xperch.localhost/", false},
                     // "<custom scheme>.localhost" for the schemes the shell serves.
                     {"https://asset.localhost/picture.png", true},
                     {"http://asset.localhost/", true},
                     {"ws://asset.localhost/", false},
                     {"https://other.localhost/", false},
                     {"https://asset.localhost.evil.test/", false},
                     {"https://localhost/", false},
                     {"https://.localhost/", false},
                 });
}

TEST(OriginTest, BlobPageHasTheOriginOfItsHttpCreator) {
  expect_origins("https://panel-host:8443/panel",
                 {
                     {"blob:https://panel-host:8443/4f1c", true},
                     {"blob:https://panel-host:8443", true},
                     {"blob:https://user@panel-host:8443/4f1c", true},
                     {"blob:https://perch.localhost/4f1c", true},
                     {"blob:http://asset.localhost/4f1c", true},
                     // Another creator, or one whose blob: document is opaque.
                     {"blob:https://evil.test/4f1c", false},
                     {"blob:https://panel-host:8443@evil.test/4f1c", false},
                     {"blob:http://panel-host:8443/4f1c", false},
                     {"blob:https://panel-host/4f1c", false},
                     {"blob:null/4f1c", false},
                     {"blob:blob:https://panel-host:8443/4f1c", false},
                     {"blob:wss://panel-host:8443/4f1c", false},
                     {"blob:file:///panel-host/4f1c", false},
                     {"blob:data:text/html,https://panel-host:8443/", false},
                     {"blob:", false},
                     {"blob: https://panel-host:8443/4f1c", false},
                     {"blob:https://[::1/4f1c", false},
                     {"BLOB:https://panel-host:8443/4f1c", false},
                     {"xblob:https://panel-host:8443/4f1c", false},
                 });
  // A panel whose scheme is not http(s) passes on nothing through blob:.
  expect_origins("wss://panel-host:8443/panel",
                 {{"wss://panel-host:8443/x", true}, {"blob:wss://panel-host:8443/4f1c", false}});
}

// The configured panel address may use capitals and name the default port;
// the engine reports the pages' addresses in canonical form.
TEST(OriginTest, PanelAsConfiguredMatchesItsPagesAsTheEngineWritesThem) {
  struct Case {
    const char* configured;
    const char* page;  // as the engine writes the panel
  };
  const Case cases[] = {
      {"https://panel.example/panel", "https://panel.example/panel"},
      {"https://Panel.Example/panel", "https://panel.example/panel"},
      {"HTTPS://PANEL.EXAMPLE:443/panel", "https://panel.example/panel"},
      {"Https://panel.example:/panel", "https://panel.example/panel"},
      {"http://Panel.Example:80/panel", "http://panel.example/panel"},
      {"https://Panel.Example:8443/panel", "https://panel.example:8443/panel"},
      {"https://Panel.Example./panel", "https://panel.example./panel"},
      {"https://xn--Bcher-kva.Example/panel", "https://xn--bcher-kva.example/panel"},
      {"http://127.0.0.1:8750/panel", "http://127.0.0.1:8750/panel"},
      {"https://[::1]:8443/panel", "https://[::1]:8443/panel"},
      {"https://[::A]/panel", "https://[::a]/panel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("configured ") + c.configured);
    const OriginTest test(boost::urls::parse_absolute_uri(c.configured).value(), {});
    EXPECT_TRUE(test.classify(c.page).is_local());
    EXPECT_TRUE(test.classify(std::string("blob:") + c.page + "/4f1c").is_local());
    // Still exactly one origin: another host, port or scheme stays remote.
    EXPECT_FALSE(test.classify("https://other.example/panel").is_local());
    EXPECT_FALSE(test.classify("https://panel.example:1/panel").is_local());
    EXPECT_FALSE(test.classify("ftp://panel.example/panel").is_local());
  }
}

}  // namespace
}  // namespace kestor::access
