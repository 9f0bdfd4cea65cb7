// SPDX-License-Identifier: MIT
// Test doubles of the engine's download objects (DownloadStarting's
// arguments, the download operation, the deferral) for the downloads glue
// (shell/win32/webview_downloads.cpp).
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>
#include <vector>

#include "download_stubs.hpp"
#include "webview2_fakes.hpp"

namespace kestor::test {

// A download as the engine runs it. The test moves it along with
// receive(), complete() and interrupt(), which raise its events.
class FakeDownloadOperation final : public ComFake<ICoreWebView2DownloadOperation> {
 public:
  // The getters report these fields as they stand. A test may also write them directly, which
  // raises no event, unlike receive(), complete() and interrupt().
  INT64 received = 0;
  INT64 total = -1;  // not known
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  std::wstring result_path;  // set by DownloadStarting's put_ResultFilePath
  std::wstring uri = L"https://panel.kestor.test/file.bin";
  int cancels = 0;
  // Cancel() interrupts at once, as the user's cancel does.
  bool cancel_interrupts = true;

  // Takes the running total, not an increment: receive(100) and then receive(250) leave 250
  // received. The count is stored before the handlers run, so they read the new value.
  void receive(INT64 bytes) {
    received = bytes;
    for (const auto& handler : copy(m_bytes)) handler->Invoke(this, nullptr);
  }
  void complete() { change(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED); }
  void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why) {
    // Set before the state change raises its event, since a handler may ask for the reason at
    // once.
    reason = why;
    change(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
  }
  // Handlers subscribed now, of both events.
  std::size_t listeners() const { return m_bytes.size() + m_state.size(); }

  HRESULT STDMETHODCALLTYPE
  add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                           EventRegistrationToken* token) override {
    // The subscription is kept in a list of its own for each event, and listeners() adds up both,
    // so a test can tell whether everything was unsubscribed.
    return add(m_bytes, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
    return remove(m_bytes, token);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return add(m_state, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return remove(m_state, token);
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override {
    *value = total;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override {
    *value = received;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    return hand_out(result_path, value);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return hand_out(uri, value); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
    *value = reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    // Each call counts, even one that changes nothing. Only a download still in progress is
    // interrupted, so cancelling a completed one leaves it completed. The state handlers run
    // before Cancel() returns.
    ++cancels;
    if (cancel_interrupts && state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
      interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    return S_OK;
  }

 private:
  template <class Handler>
  struct Subscribed {
    INT64 token;
    ComRef<Handler> handler;
  };
  // Events are raised over a copy because a handler may unsubscribe while it runs, which would
  // invalidate an iteration over the list itself. The copied references also keep the handlers
  // alive until the round is over.
  template <class Handler>
  static std::vector<ComRef<Handler>> copy(const std::vector<Subscribed<Handler>>& list) {
    std::vector<ComRef<Handler>> out;
    for (const auto& item : list) out.push_back(item.handler);
    return out;
  }
  template <class Handler>
  HRESULT add(std::vector<Subscribed<Handler>>& list, Handler* handler,
              EventRegistrationToken* token) {
    // Both events draw from one counter, so their tokens differ: the first subscription gets 1,
    // the next 2, whichever event it is for. A token passed to the wrong remove function therefore
    // finds nothing.
    token->value = ++m_next_token;
    list.push_back({token->value, ComRef<Handler>(handler)});
    return S_OK;
  }
  template <class Handler>
  static HRESULT remove(std::vector<Subscribed<Handler>>& list, EventRegistrationToken token) {
    const auto erased =
        std::erase_if(list, [&](const auto& item) { return item.token == token.value; });
    // An unknown token, or one removed before, is reported as an error, so a double removal does
    // not pass unnoticed.
    return erased > 0 ? S_OK : E_INVALIDARG;
  }
  void change(COREWEBVIEW2_DOWNLOAD_STATE to) {
    // The new state is in place before any handler asks for it.
    state = to;
    for (const auto& handler : copy(m_state)) handler->Invoke(this, nullptr);
  }

  std::vector<Subscribed<ICoreWebView2BytesReceivedChangedEventHandler>> m_bytes;
  std::vector<Subscribed<ICoreWebView2StateChangedEventHandler>> m_state;
  INT64 m_next_token = 0;
};

class FakeDownloadStartingArgs final : public ComFake<ICoreWebView2DownloadStartingEventArgs> {
 public:
  // `suggested`: the engine's default path for the download.
  explicit FakeDownloadStartingArgs(std::wstring suggested) : result_path(std::move(suggested)) {}

  // Made together with the arguments, so a test can set up the download before the event is raised
  // and drive it afterwards.
  ComRef<FakeDownloadOperation> operation = make_com<FakeDownloadOperation>();
  ComRef<FakeDeferral> deferral = make_com<FakeDeferral>();
  std::wstring result_path;
  // Empty until a path is put, which tells "left alone" apart from "set to the suggested path".
  std::optional<std::wstring> result_path_set;  // what the glue put
  bool handled = false;
  bool cancel = false;
  int deferrals = 0;

  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override {
    *value = ComRef<ICoreWebView2DownloadOperation>(operation).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    return hand_out(result_path, value);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    result_path = value;
    result_path_set = value;
    // The operation learns its path only here. Until then its own result_path is empty, even
    // though the arguments already report the suggested one.
    operation->result_path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
    // Repeated calls hand out the same deferral object, so this count is what shows how often one
    // was taken.
    ++deferrals;
    *value = ComRef<ICoreWebView2Deferral>(deferral).detach();
    return S_OK;
  }
};

}  // namespace kestor::test
