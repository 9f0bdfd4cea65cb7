// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "shell/engine/download.hpp"

namespace kestor::gtk {

// The downloads of one window: each asks for its destination in the native
// save dialog, then shows a row above the web view with its name, the bytes
// received of the total, a progress bar and a Cancel button, until it ends.
// It is written beside the chosen file under a temporary name (see
// temporary_download_name) and renamed over it once complete: a cancelled
// or failed download leaves the chosen name as it was. The owner packs
// `widget()` above the web view. UI thread only.
//
// The web view's context tells of every download of its web views (popups
// share their opener's context): route_download() hands each to the bar of
// the web view that started it, and refuses one whose web view has none.
// WebKitGTK does not say which document started a download: the bar keeps
// the engine's recent policy decisions of its web view (navigation(),
// response()) and reads the asking document from the matching one's
// Referer and user gesture (download_request_by_referrer).
class DownloadBar {
 public:
  struct Hooks {
    // The folder the save dialog opens on.
    std::function<std::filesystem::path()> folder;
    // A download ended (see DownloadOutcome).
    std::function<void(const DownloadOutcome&)> ended;
    // The address of the top-level document shown.
    std::function<std::string()> shown;
  };

  // `panel_url`: the panel's address, whose site needs no naming.
  DownloadBar(GtkWindow* parent, WebKitWebView* view, std::string panel_url, Hooks hooks);
  // Downloads still running are cancelled, and their partial files removed.
  ~DownloadBar();
  DownloadBar(const DownloadBar&) = delete;
  DownloadBar& operator=(const DownloadBar&) = delete;

  GtkWidget* widget() const { return m_box; }

  const std::string& panel_url() const { return m_panel_url; }
  // The bar of `view`, or null.
  static DownloadBar* of(WebKitWebView* view);

  // The context's "download-started": the download goes to its web view's
  // bar, or is cancelled with a line.
  static void route_download(WebKitWebContext*, WebKitDownload* download, gpointer);

  // The web view's policy decisions, in the order the engine asks.
  void navigation(WebKitNavigationAction* action);
  void response(WebKitResponsePolicyDecision* decision);

  struct Entry;

 private:
  // Who asked for `download`, from the decisions that led to it.
  DownloadRequest request_of(WebKitDownload* download);
  // Takes over a download the engine has just started for this window.
  void track(WebKitDownload* download);
  // The user chose `file` in the save dialog, or nothing.
  void chosen(Entry& entry, const char* file);
  void finish(Entry& entry);
  void end(Entry& entry, DownloadOutcome outcome);

  // A policy decision the engine made for the web view, kept until a
  // download of its address starts or newer ones push it out.
  struct Decision {
    std::string uri;  // its download_address_key
    std::string referrer;
    std::optional<bool> user_gesture;  // of a navigation
    bool top_load = false;             // the top-level document's own response
  };
  static constexpr std::size_t kept_decisions = 32;

  GtkWindow* m_parent;
  WebKitWebView* m_view;  // weak
  std::string m_panel_url;
  Hooks m_hooks;
  std::list<Decision> m_decisions;  // the newest first
  DownloadRefusalLog m_refusals;
  GtkWidget* m_box = nullptr;  // weak: the window owns it
  std::list<std::unique_ptr<Entry>> m_entries;
};

}  // namespace kestor::gtk
