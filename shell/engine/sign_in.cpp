// SPDX-License-Identifier: MIT
#include "shell/engine/sign_in.hpp"

#include "shell/engine/shown_text.hpp"

namespace kestor {

SignInStep SignInPolicy::decide(const SignInRequest& request) {
  if (request.host != m_panel_host) return SignInStep::engine_decides;
  if (request.stored_user && !request.refused &&
      m_stored_sent.emplace(request.host, request.realm).second)
    return SignInStep::use_stored;
  return SignInStep::ask;
}

SignInQuestion SignInPolicy::question(const SignInRequest& request) {
  SignInQuestion question;
  question.title = "Sign in";
  question.text = "The panel at " + request.host + " asks you to sign in";
  if (!request.realm.empty()) question.text += " to \u201c" + shown_text(request.realm) + "\u201d";
  question.text += ".";
  if (request.refused) question.note = "The user name or password was not accepted. Try again.";
  question.user = request.stored_user.value_or("");
  question.can_remember = request.can_remember;
  return question;
}

}  // namespace kestor
