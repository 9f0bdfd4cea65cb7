// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestor {

// What a user needs to judge a server's certificate, as the backend reads it.
struct CertificateInfo {
  std::string subject;
  std::string issuer;
  std::string not_before;  // validity dates, as text
  std::string not_after;
  // SHA-256 of the certificate's DER bytes: upper-case hexadecimal pairs
  // joined by colons.
  std::string fingerprint;
};

// The top-level page's server presented a certificate the system does not
// trust (self-signed, unknown issuer, expired, another name).
struct CertificateProblem {
  std::string url;   // the page that failed
  std::string host;  // the server's host, as in the address
  CertificateInfo certificate;
  std::string errors;  // what the engine found wrong, for standard error
};

// A question in a native dialog: a title, a paragraph of text, labelled
// details and two buttons. The answer comes once, true for `accept`.
struct Question {
  std::string title;
  std::string text;
  std::vector<std::pair<std::string, std::string>> details;
  std::string accept;
  std::string cancel;
};

}  // namespace kestor
