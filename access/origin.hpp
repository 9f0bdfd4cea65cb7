// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/url/authority_view.hpp>
#include <boost/url/host_type.hpp>
#include <boost/url/url_view.hpp>

namespace kestor::access {

// The host under .localhost from which our shell (Perch) serves its own content.
inline constexpr std::string_view builtin_content_host = "perch.localhost";

// Where a command call comes from: one of our own pages, or any other page.
struct Origin {
  enum class Kind { local, remote };
  Kind kind = Kind::remote;
  std::string url;  // the page address; kept for remote origins only

  static Origin local() { return Origin{Kind::local, {}}; }
  static Origin remote(std::string url) { return Origin{Kind::remote, std::move(url)}; }
  bool is_local() const { return kind == Kind::local; }
};

// Decides whether the page that made a call is local. A page is local when
//   1. its scheme is https or http and its host is builtin_content_host, or
//   2. it has the panel's origin: same scheme, host and port, where a scheme's
//      default port counts as no port, or
//   3. its scheme is https or http and its host is "<scheme>.localhost" for
//      one of the custom schemes the shell serves.
// A blob: page ("blob:<creator address>/<id>") is classified by the address
// of the page that created it when that address is http or https; any other
// blob: page is remote. Everything else, including every address that cannot
// be parsed, is remote.
//
// Page hosts are compared exactly as the engine reports them (it has already
// lower-cased them); the panel's scheme and host are lower-cased to
// match. An IP-address host never passes tests 1 and 3.
//
// Immutable after construction; classify() may run on any thread.
class OriginTest {
 public:
  // panel: the panel address; custom_schemes: the custom URL schemes the shell
  // serves to its web views.
  OriginTest(boost::urls::url_view panel, std::vector<std::string> custom_schemes);

  Origin classify(std::string_view page_url) const;

 private:
  struct Authority {
    std::string_view scheme;
    boost::urls::host_type host_type;
    std::string_view host;
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  };
  static std::optional<Authority> make_authority(std::string_view scheme,
                                                 boost::urls::authority_view authority);
  static std::optional<Authority> parse_authority(std::string_view page_url);

  bool is_local(const Authority& page) const;
  bool is_panel_text(std::string_view page_url) const;

  bool m_has_panel = false;
  std::string m_panel_scheme;
  boost::urls::host_type m_panel_host_type = boost::urls::host_type::none;
  std::string m_panel_host;
  std::optional<std::uint16_t> m_panel_port;
  std::optional<std::string> m_panel_authority;    // "host[:port]", when it reads back exactly
  std::vector<std::string> m_custom_scheme_hosts;  // "<scheme>.localhost"
};

}  // namespace kestor::access
