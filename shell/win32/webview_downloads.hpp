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
#include "shell/win32/com_support.hpp"
#include "shell/win32/webview_host.hpp"

namespace kestor::win32 {

// Why the engine interrupted a download, for the user ("the network
// failed").
std::string download_interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

// What stood at a path: a file's size and times, to tell it from another
// file written there later.
struct FileStamp {
  std::uint64_t size = 0;
  FILETIME created{};
  FILETIME written{};
};
// The stamp of the file at `path`; nothing when there is none (or it is a
// folder).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// A download to `file` that did not finish: removes the file there unless
// it is the very file `before` describes, untouched (the one the user chose
// to replace, which the engine leaves as it was until it has the whole
// download). True when a file was removed.
bool remove_unfinished_download(const std::filesystem::path& file,
                                const std::optional<FileStamp>& before);

// The downloads of one web view: the engine's own download UI never shows.
// Each download asks for its file in the window's save dialog (from the
// message loop's next turn, one dialog at a time), then shows a row with its
// progress and a Cancel button until it ends; a cancelled or failed one
// leaves no file under the chosen name. UI thread.
class WebViewDownloads {
 public:
  // `events.downloads` is the window's side.
  explicit WebViewDownloads(const WebViewEvents& events);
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

 private:
  struct Entry;
  void on_starting(ICoreWebView2DownloadStartingEventArgs* args);
  void ask_next();
  void chosen(Entry& entry, std::optional<std::filesystem::path> file);
  void show_progress(Entry& entry);
  void state_changed(Entry& entry);
  void cancel(std::uint64_t id);
  void end(Entry& entry, DownloadOutcome outcome);
  Entry* find(std::uint64_t id);

  const WebViewEvents& m_events;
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
