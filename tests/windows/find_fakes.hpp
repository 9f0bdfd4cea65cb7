// SPDX-License-Identifier: MIT
// Test doubles of the engine's find in page (ICoreWebView2Find, its options
// and the environment that makes them) and of a web view that has it.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "find_stubs.hpp"
#include "webview2_fakes.hpp"

namespace kestor::test {

// Stands in for the objects behind find in page, so a test can see what was asked and decide when
// the engine answers. A FindWebView hands out one FakeFind session and one FakeFindEnvironment,
// which makes the options that a start needs. The session writes requests to a journal and keeps
// the handlers it is given; it calls them only when the test uses counted() or complete_start().
// Two flags make the interfaces unavailable, as on an older runtime, by refusing them in
// QueryInterface.
class FakeFindOptions final : public ComFake<ICoreWebView2FindOptions> {
 public:
  std::wstring term;
  // Empty means never set, which a test can thus tell from set to false.
  std::optional<bool> case_sensitive, highlight_all, match_word, suppress_dialog;

  HRESULT STDMETHODCALLTYPE put_FindTerm(LPCWSTR value) override {
    // A null term counts as empty, since a std::wstring cannot be built from a null pointer.
    term = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FindTerm(LPWSTR* value) override { return hand_out(term, value); }
  HRESULT STDMETHODCALLTYPE put_IsCaseSensitive(BOOL value) override {
    return set(case_sensitive, value);
  }
  HRESULT STDMETHODCALLTYPE put_ShouldHighlightAllMatches(BOOL value) override {
    return set(highlight_all, value);
  }
  HRESULT STDMETHODCALLTYPE put_ShouldMatchWord(BOOL value) override {
    return set(match_word, value);
  }
  HRESULT STDMETHODCALLTYPE put_SuppressDefaultFindDialog(BOOL value) override {
    return set(suppress_dialog, value);
  }

 private:
  static HRESULT set(std::optional<bool>& field, BOOL value) {
    field = value != FALSE;
    return S_OK;
  }
};

// The find session: records what it is asked ("start TERM", "next",
// "previous", "stop"); a start completes when the test says.
class FakeFind final : public ComFake<ICoreWebView2Find> {
 public:
  // Requests in the order they came, in one list, so a test can check for example that a stop
  // precedes the next start.
  std::vector<std::string> journal;
  // References and not snapshots: options changed after a start show their new values here, while
  // the journal keeps the term as it was at the start.
  std::vector<ComRef<FakeFindOptions>> options;                        // of each start
  std::vector<ComRef<ICoreWebView2FindStartCompletedHandler>> starts;  // waiting
  // Both numbers stay at -1 until counted() is called.
  INT32 count = -1;
  INT32 active = -1;

  // The engine has counted: it tells whoever listens.
  void counted(INT32 matches, INT32 active_index) {
    // Both numbers are stored before any handler runs, so a handler of either event reads a
    // matching pair. The loops go over the live maps, so a handler must not remove its own
    // subscription while it is being called.
    count = matches;
    active = active_index;
    for (const auto& [token, handler] : m_count_handlers) handler->Invoke(this, nullptr);
    for (const auto& [token, handler] : m_active_handlers) handler->Invoke(this, nullptr);
  }
  // Completes the start made `index`-th (0-based).
  void complete_start(std::size_t index, HRESULT result = S_OK) {
    // Entries stay in the list after completion, so an index keeps its meaning and starts may
    // complete in any order, such as a newer one before an older. An index with no start throws.
    starts.at(index)->Invoke(result);
  }
  // Back at 0 once every subscription to both events has been removed.
  std::size_t listeners() const { return m_count_handlers.size() + m_active_handlers.size(); }

  HRESULT STDMETHODCALLTYPE get_MatchCount(INT32* value) override {
    *value = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ActiveMatchIndex(INT32* value) override {
    *value = active;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start(ICoreWebView2FindOptions* given,
                                  ICoreWebView2FindStartCompletedHandler* handler) override {
    // Valid only for options made by FakeFindEnvironment, since the cast does not check the type.
    auto* fake = static_cast<FakeFindOptions*>(given);
    options.emplace_back(fake);
    journal.push_back("start " + utf8(fake->term));
    // Kept and not called, so Start() returns before its completion, which the test triggers
    // later.
    starts.emplace_back(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindNext() override { return note("next"); }
  HRESULT STDMETHODCALLTYPE FindPrevious() override { return note("previous"); }
  HRESULT STDMETHODCALLTYPE Stop() override { return note("stop"); }
  HRESULT STDMETHODCALLTYPE
  add_MatchCountChanged(ICoreWebView2FindMatchCountChangedEventHandler* handler,
                        EventRegistrationToken* token) override {
    return add(m_count_handlers, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_MatchCountChanged(EventRegistrationToken token) override {
    // An unknown token is ignored and still gives S_OK, so tests check listeners() and not this
    // result.
    m_count_handlers.erase(token.value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_ActiveMatchIndexChanged(ICoreWebView2FindActiveMatchIndexChangedEventHandler* handler,
                              EventRegistrationToken* token) override {
    return add(m_active_handlers, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ActiveMatchIndexChanged(EventRegistrationToken token) override {
    m_active_handlers.erase(token.value);
    return S_OK;
  }

 private:
  HRESULT note(const char* what) {
    journal.emplace_back(what);
    return S_OK;
  }
  template <class Handler>
  HRESULT add(std::map<std::int64_t, ComRef<Handler>>& handlers, Handler* handler,
              EventRegistrationToken* token) {
    // The counter serves both events and starts at 1, so no token repeats. The maps are ordered by
    // token, so handlers run in the order they subscribed.
    token->value = ++m_next_token;
    handlers[token->value] = ComRef<Handler>(handler);
    return S_OK;
  }

  std::map<std::int64_t, ComRef<ICoreWebView2FindMatchCountChangedEventHandler>> m_count_handlers;
  std::map<std::int64_t, ComRef<ICoreWebView2FindActiveMatchIndexChangedEventHandler>>
      m_active_handlers;
  std::int64_t m_next_token = 0;
};

// An environment that makes find options (`options` true), or one of a
// runtime before them.
class FakeFindEnvironment final : public ComFake<ICoreWebView2Environment15> {
 public:
  explicit FakeFindEnvironment(bool options) : m_options(options) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Only the interface that makes find options is refused, with the null pointer that COM
    // expects on failure; other requests go on to ComFake.
    if (!m_options && iid == IID_ICoreWebView2Environment15) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return ComFake::QueryInterface(iid, out);
  }
  // Each call makes a new object, whose only reference passes to the caller.
  HRESULT STDMETHODCALLTYPE CreateFindOptions(ICoreWebView2FindOptions** value) override {
    *value = make_com<FakeFindOptions>().detach();
    return S_OK;
  }

 private:
  bool m_options;
};

// A web view with find in page (`find` true), or one of a runtime before it.
class FindWebView final : public ComFake<ICoreWebView2_28> {
 public:
  // The two flags are independent, so a test can have a web view with find whose environment
  // cannot make the options.
  FindWebView(bool find, bool options)
      : environment(make_com<FakeFindEnvironment>(options)), m_find(find) {}

  // Public, so the test can reach the session that the code under test gets from get_Find().
  ComRef<FakeFind> session = make_com<FakeFind>();
  ComRef<FakeFindEnvironment> environment;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Mirrors the environment's check: without find the newest web view interface is refused,
    // while older ones still answer.
    if (!m_find && iid == IID_ICoreWebView2_28) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return ComFake::QueryInterface(iid, out);
  }
  // Each call returns the same session with a reference of its own, which the caller must release.
  HRESULT STDMETHODCALLTYPE get_Find(ICoreWebView2Find** value) override {
    *value = ComRef<ICoreWebView2Find>(session).detach();
    return S_OK;
  }
  // Succeeds even when options are unavailable; the refusal comes later, when the environment is
  // asked for the newer interface.
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** value) override {
    *value = ComRef<ICoreWebView2Environment>(environment).detach();
    return S_OK;
  }

 private:
  bool m_find;
};

}  // namespace kestor::test
