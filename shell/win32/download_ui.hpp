// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/engine/download.hpp"

namespace kestor::win32 {

// What a window gives the downloads of its web view: the save dialog, one
// row per running download and the place outcomes go. The web view's glue
// (webview_downloads.cpp) runs the engine's side; the window
// (download_rows.cpp) draws. UI thread.
class DownloadUi {
 public:
  virtual ~DownloadUi() = default;

  // The folder the save dialog opens on (empty: the dialog's own choice).
  virtual std::filesystem::path download_folder() = 0;
  // The native save dialog, modal to the window, titled `title` (which
  // names another site that asks), offering `name` in `folder`; it asks
  // before replacing a file. The file chosen, or nothing. It runs a message
  // loop of its own: never call it inside an engine event.
  virtual std::optional<std::filesystem::path> choose_download_file(
      const std::filesystem::path& folder, const std::string& name, const std::string& title) = 0;

  // A row for download `id`, with a Cancel button that runs `cancel`.
  virtual void add_download_row(std::uint64_t id, std::function<void()> cancel) = 0;
  // The row's progress line and share done (nothing: not known).
  virtual void update_download_row(std::uint64_t id, const std::string& text,
                                   std::optional<double> fraction) = 0;
  virtual void remove_download_row(std::uint64_t id) = 0;

  // A download ended: saved, failed, cancelled, or declined in the dialog.
  virtual void download_ended(const DownloadOutcome& outcome) = 0;
};

}  // namespace kestor::win32
