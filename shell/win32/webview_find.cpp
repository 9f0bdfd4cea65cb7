// SPDX-License-Identifier: MIT
#include "shell/win32/webview_find.hpp"

#include <iostream>
#include <utility>

#include "shell/platform/windows/system_error.hpp"

namespace kestor::win32 {
namespace {

using FindStarted = Handler<ICoreWebView2FindStartCompletedHandler,
                            IID_ICoreWebView2FindStartCompletedHandler, HRESULT>;
using MatchCountChanged =
    Handler<ICoreWebView2FindMatchCountChangedEventHandler,
            IID_ICoreWebView2FindMatchCountChangedEventHandler, ICoreWebView2Find*, IUnknown*>;
using ActiveMatchChanged = Handler<ICoreWebView2FindActiveMatchIndexChangedEventHandler,
                                   IID_ICoreWebView2FindActiveMatchIndexChangedEventHandler,
                                   ICoreWebView2Find*, IUnknown*>;

// The cast keeps the bits of a negative HRESULT: E_POINTER, -2147467261 as a signed number, goes
// on as 0x80004003.
std::string hresult_text(HRESULT result) {
  return windows::system_error_text(static_cast<std::uint32_t>(result));
}

}  // namespace

WebViewFind::WebViewFind(ComRef<ICoreWebView2> webview, Report report)
    : m_webview(std::move(webview)), m_report(std::move(report)) {}

WebViewFind::~WebViewFind() {
  close();
}

// The lookup runs once and its outcome stands: a runtime that failed it is not asked again, and
// after close() the answer is false. Both members are set or neither is, since a missing
// environment also drops the find session.
bool WebViewFind::available() {
  if (m_looked_up) return m_find && m_environment;
  m_looked_up = true;
  const auto webview28 = m_webview.query<ICoreWebView2_28>(IID_ICoreWebView2_28);
  if (!webview28 || FAILED(webview28->get_Find(m_find.put())) || !m_find) {
    m_find.reset();
    return false;
  }
  const auto webview2 = m_webview.query<ICoreWebView2_2>(IID_ICoreWebView2_2);
  ComRef<ICoreWebView2Environment> environment;
  if (webview2 && SUCCEEDED(webview2->get_Environment(environment.put())))
    m_environment = environment.query<ICoreWebView2Environment15>(IID_ICoreWebView2Environment15);
  if (!m_environment) {
    m_find.reset();
    return false;
  }
  // A failed subscription is passed over: searching still works, only without the reports that
  // event would trigger. Each undo entry holds its own reference to the find session, so it can
  // run whatever becomes of m_find.
  const auto subscribe = [&](auto add, auto remove, auto handler) {
    EventRegistrationToken token{};
    if (FAILED(add(handler.get(), &token))) return;
    m_unsubscribe.push_back([find = m_find, remove, token] { remove(find.get(), token); });
  };
  // Both handlers get a copy of this lambda. The engine may hold them longer than this object
  // lives, so the weak life is checked before `this` is touched.
  const auto on_change = [this, life = std::weak_ptr<int>(m_life)](ICoreWebView2Find*, IUnknown*) {
    if (!life.expired()) changed();
    return S_OK;
  };
  subscribe(
      [&](auto* handler, auto* token) { return m_find->add_MatchCountChanged(handler, token); },
      [](ICoreWebView2Find* find, EventRegistrationToken token) {
        find->remove_MatchCountChanged(token);
      },
      make_com<MatchCountChanged>(on_change));
  subscribe([&](auto* handler,
                auto* token) { return m_find->add_ActiveMatchIndexChanged(handler, token); },
            [](ICoreWebView2Find* find, EventRegistrationToken token) {
              find->remove_ActiveMatchIndexChanged(token);
            },
            make_com<ActiveMatchChanged>(on_change));
  return true;
}

void WebViewFind::find(const std::wstring& text) {
  if (text.empty()) {
    stop();
    return;
  }
  if (!available()) return;
  ComRef<ICoreWebView2FindOptions> options;
  HRESULT result = m_environment->CreateFindOptions(options.put());
  if (SUCCEEDED(result) && !options) result = E_POINTER;
  // Keeps the first failure. The later setters still run, but their results no longer count.
  const auto apply = [&](HRESULT step) {
    if (SUCCEEDED(result)) result = step;
  };
  if (SUCCEEDED(result)) {
    apply(options->put_FindTerm(text.c_str()));
    apply(options->put_IsCaseSensitive(FALSE));
    apply(options->put_ShouldHighlightAllMatches(TRUE));
    // The window's own bar shows the search.
    apply(options->put_SuppressDefaultFindDialog(TRUE));
  }
  // The number is taken before Start so that its completion can be matched. After find, stop, find
  // the count is 3, and a late completion carrying 1 is dropped.
  const auto search = ++m_search;
  m_searching = true;
  m_started = false;
  if (SUCCEEDED(result)) {
    const auto started =
        make_com<FindStarted>([this, life = std::weak_ptr<int>(m_life), search](HRESULT error) {
          // The life comes first: the other two checks read members, which may be gone.
          if (life.expired() || search != m_search || !m_searching) return S_OK;
          if (FAILED(error)) {
            std::cerr << "kestor: the page could not be searched: " << hresult_text(error) << '\n';
            return S_OK;
          }
          m_started = true;
          // Reports the count at the start, as change events that came before it were dropped.
          changed();
          return S_OK;
        });
    result = m_find->Start(options.get(), started.get());
  }
  // Failures of the options, their setters and Start itself all end here; the empty report
  // replaces the last search's numbers in the window.
  if (FAILED(result)) {
    m_searching = false;
    std::cerr << "kestor: the page could not be searched: " << hresult_text(result) << '\n';
    if (m_report) m_report(FindMatches{});
  }
}

void WebViewFind::next() {
  if (m_searching && m_find) m_find->FindNext();
}

void WebViewFind::previous() {
  if (m_searching && m_find) m_find->FindPrevious();
}

// The new number disowns a start still pending, and the flags fall before the engine is called, so
// a change it raises while stopping is not reported. Without a running search the engine is not
// called.
void WebViewFind::stop() {
  ++m_search;
  const bool searching = std::exchange(m_searching, false);
  m_started = false;
  if (searching && m_find) m_find->Stop();
}

// The life ends first, so handlers called during the unsubscribing do nothing. A second call, as
// from the destructor, finds nothing left to undo.
void WebViewFind::close() {
  m_life.reset();
  for (auto& unsubscribe : m_unsubscribe) unsubscribe();
  m_unsubscribe.clear();
  m_find.reset();
  m_environment.reset();
  m_searching = false;
}

// Needs m_find, which changed() checks. A failed call or a negative value leaves the field at its
// default: with count 5 and active -1, only the count is set.
FindMatches WebViewFind::current() const {
  FindMatches matches;
  INT32 count = -1;
  INT32 active = -1;
  if (SUCCEEDED(m_find->get_MatchCount(&count)) && count >= 0)
    matches.count = static_cast<unsigned>(count);
  if (SUCCEEDED(m_find->get_ActiveMatchIndex(&active)) && active >= 0)
    matches.active = static_cast<unsigned>(active);
  return matches;
}

void WebViewFind::changed() {
  // Before its start is told, a change is the last search's.
  if (!m_searching || !m_started || !m_find) return;
  if (m_report) m_report(current());
}

}  // namespace kestor::win32
