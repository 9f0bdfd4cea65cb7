// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "shell/engine/certificate.hpp"
#include "shell/engine/sign_in.hpp"
#include "shell/win32/com_support.hpp"
#include "shell/win32/credential_store.hpp"
#include "shell/win32/webview_host.hpp"

namespace kestor::win32 {

// SHA-256 of the DER bytes of a PEM certificate, as CertificateInfo writes
// fingerprints; nothing when `pem` holds no certificate.
std::optional<std::string> pem_fingerprint(std::wstring_view pem);

// A certificate's date (seconds since 1970, as the engine gives it) as text:
// "2026-12-15 22:33:15 UTC"; "unknown" when it is no date.
std::string certificate_date(double seconds);

// The scheme (lower case; empty when not given) and realm of an HTTP
// authentication challenge as the engine reports it: the header's challenge
// ("Basic realm=\"Panel\"") or its parameters alone ("realm=\"Panel\"").
struct Challenge {
  std::string scheme;
  std::string realm;
};
Challenge parse_challenge(std::string_view challenge);

// A web view's untrusted certificates and requests for authentication: only
// the top-level document's own navigation reaches the program; everything
// else is left to the engine. UI thread.
class WebViewTrust {
 public:
  WebViewTrust(const WebViewEvents& events, CredentialStore& credentials)
      : m_events(events), m_credentials(credentials) {}
  WebViewTrust(const WebViewTrust&) = delete;
  WebViewTrust& operator=(const WebViewTrust&) = delete;
  ~WebViewTrust() { close(); }

  // Subscribes the events the web view's runtime has; an older runtime
  // keeps the engine's own handling. Adds to `unsubscribe` what undoes it.
  Result<void> subscribe(const ComRef<ICoreWebView2>& webview,
                         std::vector<std::function<void()>>& unsubscribe);

  // The top-level document's navigation to `url` (or its redirect) goes
  // ahead; a new top-level document started loading.
  void navigation_started(std::string url) {
    m_top_level_url = std::move(url);
    m_certificate_taken = false;
  }
  // Whether the program took the certificate error of the top-level
  // navigation started last: its failure is the program's to show, not the
  // engine's page.
  bool certificate_error_taken() const { return m_certificate_taken; }
  void document_started();

  bool trust_certificate(std::string_view host, std::string_view fingerprint);
  // Cancels the requests that wait for their answers; the program's answers
  // to them do nothing from then on.
  void close();

 private:
  class Reply;

  void on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
  void on_authentication(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
  // Cancels the requests that still wait and tells the program they are
  // over.
  void give_up_waiting();

  const WebViewEvents& m_events;
  CredentialStore& m_credentials;
  // The top-level navigation in progress, as its last NavigationStarting
  // named it; empty once its document loads.
  std::string m_top_level_url;
  // What the last reported certificate error was about, and the host and
  // fingerprint pairs trusted since.
  std::pair<std::string, std::string> m_reported;
  std::set<std::pair<std::string, std::string>, std::less<>> m_trusted;
  bool m_certificate_taken = false;

  // The requests for authentication reported to the program that may still
  // wait for its answers.
  std::vector<std::weak_ptr<Reply>> m_replies;
  // The credentials sent last, until a document loads: a new request for
  // the same host and realm meanwhile means the server turned them down.
  struct Sent {
    std::string host;
    std::string realm;
    std::optional<StoredCredentials> remember;  // kept once the server takes them
  };
  std::optional<Sent> m_sent;
};

}  // namespace kestor::win32
