// SPDX-License-Identifier: MIT
#include "shell/engine/certificate_trust.hpp"

#include <iostream>
#include <utility>

#include "shell/engine/shown_text.hpp"
#include "shell/engine/system.hpp"

namespace kestor {
namespace {

// Keeps the fingerprints the user accepted and judges a certificate against them. The constructor
// loads the store file once; decide() then answers from memory, and remember() updates memory and
// rewrites the whole file. parse() and serialize() must stay in step, as the one has to accept
// what the other writes. The two question builders only compose dialog text and change no state.
constexpr std::string_view header =
    "# Certificates trusted for the panel's host by the user: host, then SHA-256 fingerprint.\n";

// A host as it can appear in an address: letters, digits, dots, hyphens;
// an IPv6 literal in brackets with its colons.
bool is_host(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                    c == '[' || c == ']' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// Every field as the dialog may show it: the certificate's own text is the
// server's choice.
std::vector<std::pair<std::string, std::string>> details(const CertificateProblem& problem) {
  const auto& c = problem.certificate;
  return {
      {"Host", shown_text(problem.host)},       {"Subject", shown_text(c.subject)},
      {"Issuer", shown_text(c.issuer)},         {"Valid from", shown_text(c.not_before)},
      {"Valid until", shown_text(c.not_after)}, {"SHA-256 fingerprint", shown_text(c.fingerprint)}};
}

}  // namespace

// Lower case is refused because fingerprints are later compared as plain text, where "AB" and "ab"
// would differ.
bool is_fingerprint(std::string_view text) {
  // 32 pairs of upper-case hexadecimal digits and 31 colons.
  if (text.size() != 32 * 3 - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Indexes 0 and 1 hold digits, 2 a colon, and so on up to the last colon at 92 and the last
    // digit at 94.
    if (i % 3 == 2) {
      if (c != ':') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

Result<TrustedCertificates> TrustedCertificates::parse(std::string_view text) {
  TrustedCertificates store;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Each line must end in a newline, so a file cut off in the middle of a line is refused as a
    // whole.
    if (end == std::string_view::npos) return make_error("the last line is not complete");
    const auto line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Counts blank and comment lines too, so the number in an error matches the file.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find(' ');
    // Without a space the whole line becomes the host and the fingerprint is empty, which the
    // check below refuses. A second space or a trailing carriage return ends up in the fingerprint
    // and fails its length test.
    const auto host = line.substr(0, space);
    const auto fingerprint =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (!is_host(host) || !is_fingerprint(fingerprint))
      return make_error("line " + std::to_string(number) + " is not a host and a fingerprint");
    if (store.m_entries.contains(host))
      return make_error("line " + std::to_string(number) + " names its host a second time");
    store.m_entries.emplace(std::string(host), std::string(fingerprint));
  }
  return store;
}

std::string TrustedCertificates::serialize() const {
  std::string text(header);
  // The map is sorted by host, so the same entries give the same text. Comments read from an
  // earlier file are not kept.
  for (const auto& [host, fingerprint] : m_entries) text += host + ' ' + fingerprint + '\n';
  return text;
}

std::optional<std::string> TrustedCertificates::fingerprint_for(std::string_view host) const {
  const auto it = m_entries.find(host);
  if (it == m_entries.end()) return std::nullopt;
  return it->second;
}

void TrustedCertificates::trust(std::string host, std::string fingerprint) {
  // Overwrites an earlier entry; emplace would keep the old fingerprint, and decide() would go on
  // answering warn_changed.
  m_entries.insert_or_assign(std::move(host), std::move(fingerprint));
}

CertificateTrust::CertificateTrust(std::string panel_host,
                                   std::optional<std::filesystem::path> store,
                                   SystemServices& system)
    : m_panel_host(std::move(panel_host)), m_store(std::move(store)), m_system(system) {
  if (!m_store) return;
  // Reading has three outcomes: an error, success with no text, and text. Each early return leaves
  // m_trusted empty, so decide() asks about the panel's host again.
  auto text = m_system.read_private_file(*m_store);
  if (!text) {
    std::cerr << "kestor: ignoring the trusted certificates: " << text.error_text() << '\n';
    return;
  }
  if (!*text) return;  // nothing trusted yet
  auto parsed = TrustedCertificates::parse(**text);
  if (!parsed) {
    std::cerr << "kestor: ignoring the trusted certificates in " << m_store->string() << ": "
              << parsed.error_text() << '\n';
    return;
  }
  m_trusted = std::move(*parsed);
}

TrustVerdict CertificateTrust::decide(std::string_view host, std::string_view fingerprint) const {
  if (host != m_panel_host || !is_fingerprint(fingerprint)) return TrustVerdict::engine_decides;
  const auto trusted = m_trusted.fingerprint_for(host);
  if (!trusted) return TrustVerdict::ask;
  return *trusted == fingerprint ? TrustVerdict::accept : TrustVerdict::warn_changed;
}

void CertificateTrust::remember(std::string_view host, std::string fingerprint) {
  if (host != m_panel_host || !is_fingerprint(fingerprint)) return;
  // Memory comes first: the text written is made from m_trusted, and a failed write still leaves
  // the trust for this run.
  m_trusted.trust(std::string(host), std::move(fingerprint));
  if (!m_store) return;
  if (auto written = m_system.write_private_file(*m_store, m_trusted.serialize()); !written)
    std::cerr << "kestor: the trusted certificate is kept for this run only: "
              << written.error_text() << '\n';
}

Question CertificateTrust::first_question(const CertificateProblem& problem) {
  Question question;
  question.title = "Untrusted certificate";
  question.text = "The panel's server " + shown_text(problem.host) +
                  " presented a certificate that this system does not trust. Trust it only if "
                  "you know it is the panel's own certificate: compare its fingerprint with the "
                  "one the panel's administrator gave you.";
  question.details = details(problem);
  question.accept = "Trust this certificate";
  question.cancel = "Cancel";
  return question;
}

Question CertificateTrust::changed_question(const CertificateProblem& problem,
                                            std::string_view trusted_fingerprint) {
  Question question = first_question(problem);
  question.title = "The panel's certificate has changed";
  question.text = "The panel's server " + shown_text(problem.host) +
                  " presented a different certificate from the one you trusted before. This "
                  "happens when the certificate is renewed, but also when someone intercepts "
                  "the connection. Trust the new certificate only if the panel's administrator "
                  "confirms its fingerprint.";
  question.details.emplace_back("Trusted before", shown_text(trusted_fingerprint));
  return question;
}

}  // namespace kestor
