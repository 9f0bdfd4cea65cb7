// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestor {

// A server asks for HTTP authentication (basic or digest) for a page of the
// panel's host.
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
  // The dialog's texts. The realm is the server's text, shown as
  // shown_text() shows it: escaped and cut.
  static SignInQuestion question(const SignInRequest& request);

 private:
  std::string m_panel_host;
  // The host and realm pairs whose stored credentials were sent this run.
  std::set<std::pair<std::string, std::string>> m_stored_sent;
};

// One request for authentication, from the engine's report until it is
// answered: the answer goes to this request and no other. A backend makes
// one for each request its engine reports (its subclass holds the engine's
// own request) and refuses the request when the object goes unanswered.
// Answered once: later answers, and answers after the engine gave the
// request up, do nothing. Owned by a shared_ptr; UI thread only.
class SignInReply : public std::enable_shared_from_this<SignInReply> {
 public:
  SignInReply(const SignInReply&) = delete;
  SignInReply& operator=(const SignInReply&) = delete;
  virtual ~SignInReply() = default;

  // Sends the credentials the keyring holds for the request (none: refuses
  // it).
  void use_stored() {
    if (take()) send_stored();
  }
  // Sends the user's credentials; nothing refuses the request.
  void answer(std::optional<SignInAnswer> answer) {
    if (take()) send(std::move(answer));
  }
  // Whether the request still waits for its answer.
  bool waiting() const { return m_waiting; }
  // Runs `run` once if the engine gives the request up unanswered (its load
  // stopped, its page went away).
  void on_given_up(std::function<void()> run) { m_on_given_up = std::move(run); }

 protected:
  SignInReply() = default;
  virtual void send(std::optional<SignInAnswer> answer) = 0;
  virtual void send_stored() = 0;
  // The engine gave the request up: nothing can be sent any more.
  void given_up();
  // The request is left to the engine's own handling: nothing is sent.
  void release() {
    m_waiting = false;
    m_on_given_up = nullptr;
  }

 private:
  bool take() {
    m_on_given_up = nullptr;
    return std::exchange(m_waiting, false);
  }

  bool m_waiting = true;
  std::function<void()> m_on_given_up;
};

// The requests for authentication of one window that wait for the user:
// one sign-in dialog at a time, in the order the requests came, and what
// is typed into a dialog goes to the requests for the host and realm that
// dialog names, never to another. A second request for a host and realm
// that waits already joins it and gets the same answer. A request the
// engine gives up leaves the queue (its dialog closes when it is up); a
// window that closes refuses all that wait. UI thread only.
class SignInQueue {
 public:
  // The most requests that wait in one window, joined ones included; more
  // are refused at once, so a server cannot stack up dialogs without end.
  static constexpr std::size_t max_waiting = 16;

  // What a queue does with its window: puts up a sign-in dialog whose
  // answer runs once, with nothing when cancelled or closed; and closes the
  // dialog put up last.
  struct Dialog {
    std::function<void(SignInQuestion, std::function<void(std::optional<SignInAnswer>)>)> ask;
    std::function<void()> close;
  };

  enum class Added {
    asked,    // its dialog is up
    waiting,  // its dialog follows those before it
    joined,   // a request for the same host and realm waits: it gets that answer
    refused,  // max_waiting wait already: refused
  };

  explicit SignInQueue(Dialog dialog);
  SignInQueue(const SignInQueue&) = delete;
  SignInQueue& operator=(const SignInQueue&) = delete;
  // Refuses the requests that wait.
  ~SignInQueue() { close(); }

  Added add(SignInRequest request, std::shared_ptr<SignInReply> reply);
  // Refuses every request that waits and closes the dialog that is up.
  void close();
  // The requests that wait, joined ones included.
  std::size_t waiting() const;

 private:
  struct Entry {
    std::uint64_t id = 0;
    SignInRequest request;
    std::vector<std::shared_ptr<SignInReply>> replies;
  };

  void show_next();
  void answered(std::uint64_t id, std::optional<SignInAnswer> answer);
  void given_up(std::uint64_t id, const SignInReply* reply);

  Dialog m_dialog;
  std::deque<Entry> m_entries;
  std::uint64_t m_next_id = 1;
  std::uint64_t m_shown = 0;  // the entry whose dialog is up; 0: none
  // What the dialogs' answers and the replies' hooks hold: they may outlive
  // the queue.
  std::shared_ptr<SignInQueue*> m_self = std::make_shared<SignInQueue*>(this);
};

}  // namespace kestor
