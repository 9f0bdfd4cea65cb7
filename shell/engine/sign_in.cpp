// SPDX-License-Identifier: MIT
#include "shell/engine/sign_in.hpp"

#include <algorithm>

#include "shell/engine/shown_text.hpp"

namespace kestor {

// Settles how a server's sign-in request is answered and lines up the ones the user must answer,
// one dialog at a time. SignInPolicy chooses between the engine, the stored sign-in and a
// question. SignInQueue groups requests by host and realm, shows the front entry and passes its
// answer to every reply in that entry. A reply given up early reports back through a hook, and the
// queue drops it. Callbacks can re-enter the queue, so its state is updated before they run.
SignInStep SignInPolicy::decide(const SignInRequest& request) {
  if (request.host != m_panel_host) return SignInStep::engine_decides;
  // The pair is recorded last, so only a request that really uses the stored sign-in spends its
  // one try. A second request for the same host and realm asks the user instead.
  if (request.stored_user && !request.refused &&
      m_stored_sent.emplace(request.host, request.realm).second)
    return SignInStep::use_stored;
  return SignInStep::ask;
}

SignInQuestion SignInPolicy::question(const SignInRequest& request) {
  SignInQuestion question;
  question.title = "Sign in";
  question.text = "The panel at " + request.host + " asks you to sign in";
  // The realm is the server's own text, so shown_text() escapes hidden characters and limits its
  // length.
  if (!request.realm.empty()) question.text += " to \u201c" + shown_text(request.realm) + "\u201d";
  question.text += ".";
  if (request.refused) question.note = "The user name or password was not accepted. Try again.";
  question.user = request.stored_user.value_or("");
  question.can_remember = request.can_remember;
  return question;
}

void SignInReply::given_up() {
  // Cleared before the hook runs, so a repeated or nested call does nothing.
  if (!std::exchange(m_waiting, false)) return;
  // The hook may drop the last owner of this object: keep it until done.
  const auto keep = weak_from_this().lock();
  // Moved into a local, so the hook runs once and stays alive even if the member is changed
  // meanwhile.
  if (auto run = std::exchange(m_on_given_up, nullptr)) run();
}

SignInQueue::SignInQueue(Dialog dialog) : m_dialog(std::move(dialog)) {}

SignInQueue::Added SignInQueue::add(SignInRequest request, std::shared_ptr<SignInReply> reply) {
  if (!reply || !reply->waiting()) return Added::refused;
  // Over the limit the reply is answered with nothing at once, so its request is not left hanging.
  if (waiting() >= max_waiting) {
    reply->answer(std::nullopt);
    return Added::refused;
  }
  // Holds the queue weakly, so a reply that outlives it does nothing. The reply is a raw pointer
  // because owning it from its own hook would be a cycle; given_up() only compares it.
  const auto hook = [self = std::weak_ptr(m_self), raw = reply.get()](std::uint64_t id) {
    return [self, raw, id] {
      if (const auto queue = self.lock()) (*queue)->given_up(id, raw);
    };
  };
  const auto same = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
    return entry.request.host == request.host && entry.request.realm == request.realm;
  });
  // Joining leaves the entry's first request in place, so the dialog already shown stays as it is
  // and its answer serves both.
  if (same != m_entries.end()) {
    reply->on_given_up(hook(same->id));
    same->replies.push_back(std::move(reply));
    return Added::joined;
  }
  // m_shown uses 0 for "no dialog", so an id must not be 0.
  const auto id = m_next_id++;
  reply->on_given_up(hook(id));
  m_entries.push_back(Entry{id, std::move(request), {std::move(reply)}});
  show_next();
  return m_shown == id ? Added::asked : Added::waiting;
}

// Counts replies, not entries: three requests joined in one dialog use three places of
// max_waiting.
std::size_t SignInQueue::waiting() const {
  std::size_t count = 0;
  for (const auto& entry : m_entries) count += entry.replies.size();
  return count;
}

void SignInQueue::show_next() {
  if (m_shown != 0 || m_entries.empty()) return;
  const Entry& next = m_entries.front();
  // Set before the dialog is asked, so that an immediate answer finds the queue in order. `next`
  // must not be used after ask(), as that answer may erase its entry.
  m_shown = next.id;
  auto question = SignInPolicy::question(next.request);
  m_dialog.ask(std::move(question),
               [self = std::weak_ptr(m_self), id = next.id](std::optional<SignInAnswer> answer) {
                 if (const auto queue = self.lock()) (*queue)->answered(id, std::move(answer));
               });
}

void SignInQueue::answered(std::uint64_t id, std::optional<SignInAnswer> answer) {
  const auto entry =
      std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == id; });
  // A dialog whose requests were given up or refused meanwhile.
  if (entry == m_entries.end()) return;
  // Taken out before the entry is erased, because answering may change m_entries and invalidate
  // the iterator.
  auto replies = std::move(entry->replies);
  m_entries.erase(entry);
  if (m_shown == id) m_shown = 0;
  // An answer may bring the next request at once: the queue is in order
  // before any of them is sent.
  for (const auto& reply : replies) reply->answer(answer);
  // Does nothing if an answer above already brought up another dialog.
  show_next();
}

void SignInQueue::given_up(std::uint64_t id, const SignInReply* reply) {
  const auto entry =
      std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == id; });
  if (entry == m_entries.end()) return;
  std::erase_if(entry->replies, [&](const auto& held) { return held.get() == reply; });
  // Others still wait for the same answer. With two replies joined, the dialog stays when the
  // first gives up and closes with the second.
  if (!entry->replies.empty()) return;
  m_entries.erase(entry);
  if (m_shown == id) {
    // Entry and m_shown are both cleared before the dialog closes, so an answer it sends while
    // closing finds no entry and is ignored.
    m_shown = 0;
    if (m_dialog.close) m_dialog.close();
  }
  show_next();
}

void SignInQueue::close() {
  // Emptied first, so that callbacks from the dialog or the replies find none of these entries.
  // Every reply still held is then answered with nothing, and no further dialog is shown from
  // here.
  auto entries = std::exchange(m_entries, {});
  if (std::exchange(m_shown, 0) != 0 && m_dialog.close) m_dialog.close();
  for (auto& entry : entries)
    for (const auto& reply : entry.replies) reply->answer(std::nullopt);
}

}  // namespace kestor
