// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/engine/download.hpp"
#include "shell/win32/com_support.hpp"
#include "shell/win32/webview_host.hpp"

namespace kestor::win32 {

// Why the engine interrupted a download, for the user ("the network
// failed").
std::string download_interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

// The file a download to `file` is written to until it is complete: beside
// it, in the same folder (see temporary_download_name), under a name that
// nothing holds, nor the engine's ".crdownload" beside it. Empty when the
// random source fails or no free name is found.
std::filesystem::path temporary_download_file(const std::filesystem::path& file);
// The engine's own partial file of a download to `file`.
std::filesystem::path engine_partial_file(const std::filesystem::path& file);
// The complete download at `temporary` takes the place of `file` (one
// rename in the folder, replacing what was there); false with the reason
// when it cannot, and the temporary file is removed.
Result<void> put_download_in_place(const std::filesystem::path& temporary,
                                   const std::filesystem::path& file);
// What a download that did not finish left: the temporary file and the
// engine's partial file beside it. The file the user chose is never touched.
void remove_download_leftovers(const std::filesystem::path& temporary);

// The downloads of one web view: the engine's own download UI never shows.
// Each download asks for its file in the window's save dialog (from the
// message loop's next turn, one dialog at a time), then shows a row with its
// progress and a Cancel button until it ends. The engine writes it beside
// the chosen file under a temporary name, put in its place once complete; a
// cancelled or failed one leaves the chosen file as it was. WebView2 does
// not say which document asks, nor whether the user did: a download that
// follows a navigation is the navigation's (navigation_started), and the
// dialog's title names the maker of a `blob:` address of another site
// (download_request_by_address). UI thread.
class WebViewDownloads {
 public:
  // `events.downloads` is the window's side; `panel_url` the panel's
  // address, whose site needs no naming.
  WebViewDownloads(const WebViewEvents& events, std::string panel_url);
  WebViewDownloads(const WebViewDownloads&) = delete;
  WebViewDownloads& operator=(const WebViewDownloads&) = delete;
  ~WebViewDownloads();

  // Subscribes DownloadStarting when the runtime has it and the window
  // shows downloads (otherwise the engine keeps its own handling); adds to
  // `unsubscribe` what undoes it.
  Result<void> subscribe(const ComRef<ICoreWebView2>& webview,
                         std::vector<std::function<void()>>& unsubscribe);
  // The web view goes: downloads that wait for their file are cancelled, and
  // running ones too, with what they wrote.
  void close();

  // A navigation the web view let start, of the top-level document or a
  // frame: a download of its address that follows is asked for by the
  // document its Referer names, with the user or without (see
  // download_request_by_referrer). WebView2 says no more of a download's
  // asker; one that follows no navigation (a link with `download`) is
  // judged by its address alone.
  void navigation_started(const std::string& uri, std::optional<std::string> referrer,
                          bool user_gesture, bool top);

  const std::string& panel_url() const { return m_panel_url; }

 private:
  struct Entry;
  void on_starting(ICoreWebView2DownloadStartingEventArgs* args);
  DownloadRequest request_of(const std::string& uri, const std::string& shown);
  void ask_next();
  void chosen(Entry& entry, std::optional<std::filesystem::path> file);
  void show_progress(Entry& entry);
  void state_changed(Entry& entry);
  void cancel(std::uint64_t id);
  void end(Entry& entry, DownloadOutcome outcome);
  Entry* find(std::uint64_t id);

  const WebViewEvents& m_events;
  std::string m_panel_url;
  ComRef<ICoreWebView2> m_webview;  // the shown document's address
  DownloadRefusalLog m_refusals;
  struct Started {
    std::string uri;  // its download_address_key
    std::string referrer;
    bool user_gesture = false;
    bool top = false;
  };
  static constexpr std::size_t kept_navigations = 32;
  std::list<Started> m_navigations;  // the newest first
  std::list<std::unique_ptr<Entry>> m_entries;
  std::uint64_t m_next_id = 1;
  // A save dialog is open; the next one's turn is queued on the loop.
  bool m_asking = false;
  bool m_ask_queued = false;
  // Replaced by close() and gone with this object: tasks queued on the loop
  // and a dialog that returns late find nothing to do.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace kestor::win32
