// SPDX-License-Identifier: MIT
#include "access/origin.hpp"

#include <algorithm>

#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>

namespace kestor::access {
namespace {

constexpr std::string_view localhost_suffix = ".localhost";
constexpr std::string_view blob_prefix = "blob:";

// The special schemes' default ports, as the URL standard lists them.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), as RFC 3986 has it.
bool is_scheme(std::string_view text) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !alpha(text.front())) return false;
  return std::all_of(text.begin() + 1, text.end(), [&alpha](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::string to_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

OriginTest::OriginTest(boost::urls::url_view panel, std::vector<std::string> custom_schemes) {
  // The engine writes the scheme and the host in lower case; the panel
  // address as configured might not be, and must still match its pages.
  m_panel_scheme = to_lower(panel.scheme());
  const auto authority = panel.has_authority() ? make_authority(m_panel_scheme, panel.authority())
                                               : std::optional<Authority>();
  if (authority) {
    m_has_panel = true;
    m_panel_host_type = authority->host_type;
    m_panel_host = to_lower(authority->host);
    m_panel_port = authority->port;

    // The panel's authority as the engine writes it: the host, and the port
    // unless it is the default. Kept only if it reads back as the same origin,
    // so that a page whose authority is byte-equal may skip the parser.
    std::string text = m_panel_host;
    if (m_panel_port) text.append(":").append(std::to_string(*m_panel_port));
    const auto reparsed = boost::urls::parse_authority(text);
    if (reparsed && !reparsed->has_userinfo()) {
      const auto again = make_authority(m_panel_scheme, *reparsed);
      if (again && again->host_type == m_panel_host_type && again->host == m_panel_host &&
          again->port == m_panel_port) {
        m_panel_authority = std::move(text);
      }
    }
  }
  m_custom_scheme_hosts.reserve(custom_schemes.size());
  for (auto& scheme : custom_schemes) {
    // An empty name would make the bare ".localhost" one of ours.
    if (!scheme.empty())
      m_custom_scheme_hosts.push_back(std::move(scheme).append(localhost_suffix));
  }
}

std::optional<OriginTest::Authority> OriginTest::make_authority(
    std::string_view scheme, boost::urls::authority_view authority) {
  Authority result{scheme, authority.host_type(), authority.encoded_host(), std::nullopt};
  // An empty port ("host:") is no port. Digits only, but possibly too many.
  const std::string_view port = authority.port();
  if (!port.empty()) {
    std::uint32_t value = 0;
    for (const char digit : port) {
      value = value * 10 + static_cast<std::uint32_t>(digit - '0');
      if (value > 65535) return std::nullopt;
    }
    if (default_port(scheme) != value) result.port = static_cast<std::uint16_t>(value);
  }
  return result;
}

std::optional<OriginTest::Authority> OriginTest::parse_authority(std::string_view page_url) {
  // The engine's page addresses may hold characters that RFC 3986 refuses
  // (such as '|' or '^' in the path), so only "scheme://authority" is looked
  // at. The authority ends where a URL parser ends it too, which keeps
  // "https://evil.test#@panel" and "https://evil.test/?panel" on evil.test.
  const std::size_t colon = page_url.find(':');
  if (colon == std::string_view::npos || !is_scheme(page_url.substr(0, colon)) ||
      page_url.substr(colon, 3) != "://") {
    return std::nullopt;
  }
  const std::size_t start = colon + 3;
  const std::size_t end = page_url.find_first_of("/?#", start);
  const std::string_view text = page_url.substr(start, end - start);
  const auto authority = boost::urls::parse_authority(text);
  if (!authority) return std::nullopt;
  return make_authority(page_url.substr(0, colon), *authority);
}

bool OriginTest::is_local(const Authority& page) const {
  // Userinfo plays no part. By the URL rules "https://user@panel-host/" has the
  // panel's origin, and rightly: the credentials change what the server is
  // told, not which server the engine connected to and took the page from.
  // The look-alike "https://panel-host@evil.test/" is harmless because the
  // authority is parsed, so its host is evil.test.
  if (m_has_panel && page.scheme == m_panel_scheme && page.host_type == m_panel_host_type &&
      page.host == m_panel_host && page.port == m_panel_port) {
    return true;
  }
  // Tests 1 and 3 take the scheme of the shell's own content address, which is
  // https for an https page and http otherwise; so the page's must be one of those.
  if (page.scheme != "https" && page.scheme != "http") return false;
  if (page.host_type != boost::urls::host_type::name) return false;
  if (page.host == builtin_content_host) return true;
  return std::find(m_custom_scheme_hosts.begin(), m_custom_scheme_hosts.end(), page.host) !=
         m_custom_scheme_hosts.end();
}

bool OriginTest::is_panel_text(std::string_view page_url) const {
  if (!m_panel_authority || !page_url.starts_with(m_panel_scheme)) return false;
  std::string_view rest = page_url.substr(m_panel_scheme.size());
  if (!rest.starts_with("://")) return false;
  rest.remove_prefix(3);
  if (!rest.starts_with(*m_panel_authority)) return false;
  rest.remove_prefix(m_panel_authority->size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Origin OriginTest::classify(std::string_view page_url) const {
  // Nearly every call comes from the panel, whose address the engine writes
  // the same way each time; the parser is for everything else.
  if (is_panel_text(page_url)) return Origin::local();
  if (page_url.starts_with(blob_prefix)) {
    // A blob: document has the origin of the page that made it, which the
    // engine writes after the prefix. Only an http(s) creator passes on its
    // origin; any other (including "null" and a nested blob:) leaves the
    // document opaque, so remote.
    const std::string_view creator = page_url.substr(blob_prefix.size());
    const auto page = parse_authority(creator);
    if (page && (page->scheme == "https" || page->scheme == "http") && is_local(*page))
      return Origin::local();
    return Origin::remote(std::string(page_url));
  }
  const auto page = parse_authority(page_url);
  if (page && is_local(*page)) return Origin::local();
  return Origin::remote(std::string(page_url));
}

}  // namespace kestor::access
