// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kestor {

// A server asks for HTTP authentication (basic or digest) for a top-level
// page.
struct SignInRequest {
  std::string host;
  std::string realm;
  bool refused = false;                    // the credentials just sent were not accepted
  std::optional<std::string> stored_user;  // credentials the keyring holds for it
  bool can_remember = false;               // the keyring can take new ones
};

// What the user answered in the sign-in dialog.
struct SignInAnswer {
  std::string user;
  std::string password;
  bool remember = false;
};

// The sign-in dialog's texts.
struct SignInQuestion {
  std::string title;
  std::string text;
  std::string note;  // why it asks again; empty the first time
  std::string user;  // filled in when known
  bool can_remember = false;
};

// How the program answers a request for authentication.
enum class SignInStep {
  engine_decides,  // not the panel's host: the engine's own handling
  use_stored,      // send the credentials the keyring holds, without asking
  ask,             // the dialog
};

// Decides how a request for authentication is met: the panel's own host
// gets the credentials the keyring holds once without asking, and the
// dialog from then on, with a note when what was sent was refused, so that
// a wrong password never loops unseen. Pure; UI thread only.
class SignInPolicy {
 public:
  explicit SignInPolicy(std::string panel_host) : m_panel_host(std::move(panel_host)) {}

  SignInStep decide(const SignInRequest& request);
  static SignInQuestion question(const SignInRequest& request);

 private:
  std::string m_panel_host;
  // The host and realm pairs whose stored credentials were sent this run.
  std::set<std::pair<std::string, std::string>> m_stored_sent;
};

}  // namespace kestor
