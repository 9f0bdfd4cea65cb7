// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/win32/com_support.hpp"
#include "shell/win32/webview_host.hpp"

namespace kestor::win32 {

// Find in page on one web view, through the engine's find session
// (ICoreWebView2Find, runtimes since ICoreWebView2_28): the engine's own
// find dialog stays suppressed, the window shows a bar of its own. The
// engine's objects are looked up at the first use, not at start-up. UI
// thread.
class WebViewFind {
 public:
  using Report = std::function<void(const FindMatches& matches)>;

  WebViewFind(ComRef<ICoreWebView2> webview, Report report);
  ~WebViewFind();
  WebViewFind(const WebViewFind&) = delete;
  WebViewFind& operator=(const WebViewFind&) = delete;

  // Whether this runtime can find in the page (the find session and the
  // environment's find options both).
  bool available();
  // Starts a search for `text`, ending the one before; an empty text only
  // ends it. The count is reported once the engine has started the search
  // and whenever it changes; a report of an earlier search is dropped.
  void find(const std::wstring& text);
  void next();
  void previous();
  // Ends the search: the engine clears its highlights.
  void stop();
  // Lets go of the engine: no report follows.
  void close();

 private:
  FindMatches current() const;
  void changed();

  ComRef<ICoreWebView2> m_webview;
  Report m_report;
  bool m_looked_up = false;
  ComRef<ICoreWebView2Find> m_find;
  ComRef<ICoreWebView2Environment15> m_environment;
  std::vector<std::function<void()>> m_unsubscribe;
  // Counts the searches started: a completion of an earlier one finds a
  // later number and does nothing.
  std::uint64_t m_search = 0;
  // A search runs, and whether the engine has told that it started: the
  // change events of the one before may come in between.
  bool m_searching = false;
  bool m_started = false;
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace kestor::win32
