// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/engine/certificate.hpp"

namespace kestor {

class SystemServices;

// The certificates the user chose to trust, one per host, kept in the web
// profile as text, one line each: the host and the certificate's SHA-256
// fingerprint, separated by a space; lines starting with '#' are comments.
class TrustedCertificates {
 public:
  // Reads the file's text. Anything malformed makes the whole of it an
  // error: a store that was tampered with trusts nothing.
  static Result<TrustedCertificates> parse(std::string_view text);
  std::string serialize() const;

  std::optional<std::string> fingerprint_for(std::string_view host) const;
  // `fingerprint` is trusted for `host` from now on, in place of any other.
  void trust(std::string host, std::string fingerprint);
  bool empty() const { return m_entries.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> m_entries;
};

// Whether `text` is a SHA-256 fingerprint as CertificateInfo writes it.
bool is_fingerprint(std::string_view text);

// What to do about an untrusted certificate of a top-level page.
enum class TrustVerdict {
  engine_decides,  // not the panel's host: fails as the engine fails it
  accept,          // this very certificate was trusted for this host before
  ask,             // the panel's host, never trusted: ask the user
  warn_changed,    // the panel's host, but another certificate was trusted
};

// The user's trust decisions for the panel's host, read from and written to
// a file of the web profile that only the user may read. A file that cannot
// be trusted itself (malformed, another owner's, open to others) is
// ignored with a line on standard error and trusts nothing; it is replaced
// the next time the user trusts a certificate. UI thread only.
class CertificateTrust {
 public:
  static constexpr std::string_view file_name = "trusted-certificates";

  // `store` is the file, or nothing when there is no profile (trust then
  // lasts for the run).
  CertificateTrust(std::string panel_host, std::optional<std::filesystem::path> store,
                   SystemServices& system);

  TrustVerdict decide(std::string_view host, std::string_view fingerprint) const;
  std::optional<std::string> trusted_fingerprint(std::string_view host) const {
    return m_trusted.fingerprint_for(host);
  }
  // The user trusts `fingerprint` for the panel's host; written at once.
  void remember(std::string_view host, std::string fingerprint);

  // The dialog's question for a certificate met for the first time, and
  // for one that replaces the certificate trusted before.
  static Question first_question(const CertificateProblem& problem);
  static Question changed_question(const CertificateProblem& problem,
                                   std::string_view trusted_fingerprint);

 private:
  std::string m_panel_host;
  std::optional<std::filesystem::path> m_store;
  SystemServices& m_system;
  TrustedCertificates m_trusted;
};

}  // namespace kestor
