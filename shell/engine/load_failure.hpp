// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kestor {

// Why the top-level page could not be fetched, in the terms a user can act
// on. A backend sorts its engine's network errors into these; an HTTP error
// is a page like any other and never one of them.
enum class LoadFailureCause {
  name_not_found,  // the host name does not resolve
  refused,         // nothing listens at the address
  timed_out,       // the server did not answer in time
  reset,           // the connection broke off before the page was in
  unreachable,     // no route to the host, or no network at all
  tls_handshake,   // the secure connection could not be set up
  other,           // any other failure of the connection
};

struct LoadFailure {
  std::string url;  // the address that failed
  LoadFailureCause cause = LoadFailureCause::other;
  std::string detail;  // the engine's own words, for standard error
};

// The cause in plain words, to follow "... at <address>: ".
std::string_view cause_text(LoadFailureCause cause);

// The notice's text for a failed load: the cause, the address and when the
// next attempt is made (`until_retry` of zero: one is under way).
std::string unreachable_text(const LoadFailure& failure, std::chrono::seconds until_retry);

}  // namespace kestor
