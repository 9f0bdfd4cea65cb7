// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>

#include "shell/engine/download.hpp"

namespace kestor::gtk {

// The downloads of one window: each asks for its destination in the native
// save dialog, then shows a row above the web view with its name, the bytes
// received of the total, a progress bar and a Cancel button, until it ends.
// A download that is cancelled or fails leaves no file under the chosen
// name. The owner packs `widget()` above the web view. UI thread only.
class DownloadBar {
 public:
  struct Hooks {
    // The folder the save dialog opens on.
    std::function<std::filesystem::path()> folder;
    // A download ended (see DownloadOutcome).
    std::function<void(const DownloadOutcome&)> ended;
  };

  DownloadBar(GtkWindow* parent, Hooks hooks);
  // Downloads still running are cancelled, and their partial files removed.
  ~DownloadBar();
  DownloadBar(const DownloadBar&) = delete;
  DownloadBar& operator=(const DownloadBar&) = delete;

  GtkWidget* widget() const { return m_box; }

  // Takes over a download the engine has just started for this window.
  void track(WebKitDownload* download);

  struct Entry;

 private:
  // The user chose `file` in the save dialog, or nothing.
  void chosen(Entry& entry, const char* file);
  void finish(Entry& entry);
  void end(Entry& entry, DownloadOutcome outcome);

  GtkWindow* m_parent;
  Hooks m_hooks;
  GtkWidget* m_box = nullptr;  // weak: the window owns it
  std::list<std::unique_ptr<Entry>> m_entries;
};

}  // namespace kestor::gtk
