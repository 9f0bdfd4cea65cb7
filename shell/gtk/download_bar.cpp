// SPDX-License-Identifier: MIT
#include "shell/gtk/download_bar.hpp"

#include <sys/random.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/held_exception.hpp"

namespace kestor::gtk {

// Takes a page's downloads from the engine's first signal to a file the user chose, or refuses
// them. route_download() finds the web view's bar, and track() decides with what navigation() and
// response() recorded about the address. An accepted download gets an Entry whose signals drive
// the rest: the save dialog leads to chosen(), which has the engine write a temporary file and
// adds a progress row, and "finished" leads to finish(), which renames or removes that file. The
// Entry lives in m_entries until end() erases it, and must not be used afterwards.
struct DownloadBar::Entry {
  DownloadBar* owner = nullptr;
  WebKitDownload* download = nullptr;  // a reference of our own
  DownloadVerdict verdict;             // allowed: the dialog's title
  std::string offered;                 // the name offered in the save dialog
  std::filesystem::path destination;   // empty until the user has chosen
  std::filesystem::path temporary;     // where the engine writes it meanwhile
  GtkFileChooserNative* dialog = nullptr;
  GtkWidget* row = nullptr;
  GtkWidget* text = nullptr;
  GtkWidget* progress = nullptr;
  bool declined = false;   // the save dialog was closed without a choice
  bool cancelled = false;  // by the user, or because the window went
  std::optional<std::string> failure;

  Entry(DownloadBar* owner, WebKitDownload* download)
      : owner(owner), download(WEBKIT_DOWNLOAD(g_object_ref(download))) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    // Every handler on the download and the dialog was connected with this entry as its data, so
    // one call per object removes them all before the pointer dangles.
    g_signal_handlers_disconnect_by_data(download, this);
    if (dialog != nullptr) {
      g_signal_handlers_disconnect_by_data(dialog, this);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
      g_object_unref(dialog);
    }
    // m_box turns null when the box is destroyed, and a row packed in it has been destroyed with
    // it by then.
    if (row != nullptr && owner->m_box != nullptr) gtk_widget_destroy(row);
    g_object_unref(download);
  }

  // A length of 0 means that the server named none (or that there is no response yet), so it is
  // reported as unknown rather than as an empty file.
  std::optional<std::uint64_t> total() const {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 length =
        response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    if (length == 0) return std::nullopt;
    return length;
  }

  void show_progress() {
    // The row exists only once a file has been chosen; data reported earlier has nowhere to be
    // shown.
    if (row == nullptr) return;
    const auto received = webkit_download_get_received_data_length(download);
    const auto size = total();
    const auto text_now = download_progress_text(destination.filename().string(), received, size);
    gtk_label_set_text(GTK_LABEL(text), text_now.c_str());
    // Without a fraction the bar only pulses, to show that something is still arriving.
    if (const auto fraction = download_fraction(received, size)) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), *fraction);
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress));
    }
  }

  // WebKitGTK holds the destination it is given (the temporary file) with an
  // empty file and writes into "<temporary>.wkdownload", renamed over it at
  // the end. What a download that did not finish left goes; the chosen file
  // is never touched.
  void remove_partial_file() const {
    // Empty until chosen() has found a name, and cleared again if that name could not be used:
    // there is nothing to remove in either case.
    if (temporary.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    std::filesystem::remove(engine_partial(temporary), ignored);
  }

  static std::filesystem::path engine_partial(const std::filesystem::path& file) {
    auto partial = file;
    // `+=` extends the file name itself, where `/=` would add a component: "a.tmp" becomes
    // "a.tmp.wkdownload".
    partial += ".wkdownload";
    return partial;
  }
};

namespace {

constexpr const char* bar_key = "kestor-download-bar";

DownloadBar::Entry* entry_of(gpointer data) {
  return static_cast<DownloadBar::Entry*>(data);
}

std::string text_or_empty(const char* text) {
  return text != nullptr ? text : "";
}

std::string referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  // There are no headers for a request that is not HTTP, and the header itself may be absent; both
  // give an empty referrer.
  return headers != nullptr ? text_or_empty(soup_message_headers_get_one(headers, "Referer")) : "";
}

// symlink_status does not follow links, so a dangling link counts as taken. So does a path that
// cannot be examined, because its type is then `none` and not `not_found`.
bool exists_or_link(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

// A temporary file name beside `file` that nothing holds, nor the engine's
// partial file beside it; empty when the random source fails.
std::filesystem::path free_temporary_beside(const std::filesystem::path& file) {
  // A name that is taken leads to another with fresh random bytes, four tries in all. The file
  // lies in the destination's own folder so that finish() can put it in place with a plain rename.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::array<std::uint8_t, download_token_bytes> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return {};
    auto temporary = file.parent_path() /
                     temporary_download_name(file.filename().string(), download_token(bytes));
    if (!exists_or_link(temporary) &&
        !exists_or_link(DownloadBar::Entry::engine_partial(temporary)))
      return temporary;
  }
  // All four names were taken. chosen() treats this like a failed random source and fails the
  // download.
  return {};
}

}  // namespace

DownloadBar::DownloadBar(GtkWindow* parent, WebKitWebView* view, std::string panel_url, Hooks hooks)
    : m_parent(parent),
      m_view(view),
      m_panel_url(std::move(panel_url)),
      m_hooks(std::move(hooks)),
      m_box(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
  // The box and the web view belong to the window's widgets and may be destroyed before this
  // object. The weak pointers set the members to null then, which is what the null checks
  // elsewhere rely on.
  g_object_add_weak_pointer(G_OBJECT(m_box), reinterpret_cast<gpointer*>(&m_box));
  g_object_add_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  g_object_set_data(G_OBJECT(m_view), bar_key, this);
}

DownloadBar::~DownloadBar() {
  // The window goes: nothing of its downloads may go on or stay half done.
  for (auto& entry : m_entries) {
    // Disconnected before the cancel: otherwise "finished" could reach end(), which erases from
    // m_entries while this loop walks over it.
    g_signal_handlers_disconnect_by_data(entry->download, entry.get());
    webkit_download_cancel(entry->download);
    entry->remove_partial_file();
  }
  // Cleared while m_box is still tracked, since each entry's destructor looks at it to decide
  // whether its row is still there.
  m_entries.clear();
  if (m_box != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(m_box), reinterpret_cast<gpointer*>(&m_box));
  if (m_view != nullptr) {
    // From here on of() finds no bar for this view, and route_download() refuses its downloads.
    g_object_set_data(G_OBJECT(m_view), bar_key, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
}

// Gives null for a null view and for a view without a bar, so callers need a single check.
DownloadBar* DownloadBar::of(WebKitWebView* view) {
  return view != nullptr ? static_cast<DownloadBar*>(g_object_get_data(G_OBJECT(view), bar_key))
                         : nullptr;
}

void DownloadBar::route_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // However it started (a link, the context menu, a response the engine
  // cannot show), it belongs to the window whose page started it.
  auto* bar = of(webkit_download_get_web_view(download));
  if (bar == nullptr) {
    // The engine would save it in the download folder without a question.
    std::fprintf(stderr, "kestor: refused a download of %s: its web view shows no downloads\n",
                 text_or_empty(webkit_uri_request_get_uri(webkit_download_get_request(download)))
                     .substr(0, 200)
                     .c_str());
    webkit_download_cancel(download);
    return;
  }
  guarded([&] { bar->track(download); });
}

void DownloadBar::navigation(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  Decision decision;
  decision.uri = download_address_key(text_or_empty(webkit_uri_request_get_uri(request)));
  decision.referrer = referrer_of(request);
  decision.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  // Newest first, so a search by address meets the latest navigation before older ones. The oldest
  // is dropped beyond kept_decisions, as most navigations never become downloads.
  m_decisions.push_front(std::move(decision));
  if (m_decisions.size() > kept_decisions) m_decisions.pop_back();
}

void DownloadBar::response(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return;
  // The navigation it answers says who asked; the top-level load is known.
  const auto uri = download_address_key(text_or_empty(
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision))));
  for (auto& kept : m_decisions)
    if (kept.uri == uri) {
      kept.top_load = true;
      return;
    }
  // No navigation to this address is on record, so the top-level load is kept by itself, without a
  // referrer.
  Decision load;
  load.uri = uri;
  load.top_load = true;
  m_decisions.push_front(std::move(load));
  if (m_decisions.size() > kept_decisions) m_decisions.pop_back();
}

// Works out who asked for the download. The recorded decision is preferred over the download's own
// request, because it also knows about the user gesture and the top-level load.
DownloadRequest DownloadBar::request_of(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const auto uri = text_or_empty(webkit_uri_request_get_uri(request));
  const auto shown = m_hooks.shown ? m_hooks.shown() : std::string();
  const auto key = download_address_key(uri);
  for (auto kept = m_decisions.begin(); kept != m_decisions.end(); ++kept) {
    if (kept->uri != key) continue;
    auto asked = download_request_by_referrer(uri, kept->referrer, shown, kept->top_load,
                                              kept->user_gesture);
    // Used once: a later download of the same address must not inherit this one's referrer or
    // gesture. The request is built before the erase because it reads from the record.
    m_decisions.erase(kept);
    return asked;
  }
  // No decision led to it (the engine's context menu downloads a link
  // directly): the request's own Referer, and no word on a gesture.
  return download_request_by_referrer(uri, referrer_of(request), shown, false, std::nullopt);
}

void DownloadBar::track(WebKitDownload* download) {
  auto verdict = decide_download(request_of(download), m_panel_url);
  if (!verdict.allowed) {
    // The refusal log may return no line, in which case the download is refused without a message.
    if (const auto line = m_refusals.line(verdict.refusal, std::chrono::steady_clock::now()))
      std::fprintf(stderr, "%s\n", line->c_str());
    webkit_download_cancel(download);
    return;
  }
  // The signals below keep the entry's address. It stays valid when m_entries grows, because the
  // vector moves the owning pointers and not the entries.
  auto& entry = *m_entries.emplace_back(std::make_unique<Entry>(this, download));
  entry.verdict = std::move(verdict);

  g_signal_connect(
      download, "decide-destination",
      G_CALLBACK(+[](WebKitDownload*, const gchar* suggested, gpointer data) -> gboolean {
        auto* entry = entry_of(data);
        guarded([&] {
          entry->offered = safe_download_name(suggested != nullptr ? suggested : "");
          auto* dialog =
              gtk_file_chooser_native_new(entry->verdict.title.c_str(), entry->owner->m_parent,
                                          GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
          // Kept in the entry so that its destructor can close a dialog that is still open when
          // the window goes.
          entry->dialog = dialog;
          GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
          gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
          gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
          if (entry->owner->m_hooks.folder) {
            const auto folder = entry->owner->m_hooks.folder();
            if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
          }
          gtk_file_chooser_set_current_name(chooser, entry->offered.c_str());
          g_signal_connect(dialog, "response",
                           G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             auto* entry = entry_of(data);
                             gchar* file =
                                 response == GTK_RESPONSE_ACCEPT
                                     ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                     : nullptr;
                             // The dialog is let go before chosen() runs: chosen() may cancel the
                             // download and so end the entry, whose destructor would otherwise
                             // release the dialog a second time.
                             g_signal_handlers_disconnect_by_data(dialog, data);
                             entry->dialog = nullptr;
                             g_object_unref(dialog);
                             guarded([&] { entry->owner->chosen(*entry, file); });
                             g_free(file);
                           }),
                           entry);
          gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        });
        // The destination is set when the user has chosen.
        return TRUE;
      }),
      &entry);
  g_signal_connect(download, "received-data",
                   G_CALLBACK(+[](WebKitDownload*, guint64, gpointer data) {
                     guarded([&] { entry_of(data)->show_progress(); });
                   }),
                   &entry);
  g_signal_connect(download, "failed",
                   G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                     auto* entry = entry_of(data);
                     // Only recorded here, since "finished" follows a failure too and finish()
                     // does the cleaning up. A null error never matches and ends up as "unknown
                     // error".
                     if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                         WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                       entry->cancelled = true;
                     } else {
                       entry->failure = error != nullptr ? error->message : "unknown error";
                     }
                   }),
                   &entry);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                     auto* entry = entry_of(data);
                     guarded([&] { entry->owner->finish(*entry); });
                   }),
                   &entry);
}

void DownloadBar::chosen(Entry& entry, const char* file) {
  if (file == nullptr) {
    // Set before the cancel, which is itself reported as a cancellation by the user; finish()
    // tests `declined` first and so can tell the two apart.
    entry.declined = true;
    webkit_download_cancel(entry.download);
    return;
  }
  entry.destination = file;
  // The dialog asked before replacing a file that was there; it is replaced
  // once the download is complete. The engine creates the temporary file
  // afresh (no overwriting: a file or link put there meanwhile fails it).
  entry.temporary = free_temporary_beside(entry.destination);
  webkit_download_set_allow_overwrite(entry.download, FALSE);
  // The engine takes the destination as a URI. An empty temporary name and a failed conversion
  // both end in the null case below.
  gchar* uri = entry.temporary.empty()
                   ? nullptr
                   : g_filename_to_uri(entry.temporary.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    entry.temporary.clear();
    // The cancel also sets `cancelled`, but finish() gives the failure precedence, so the outcome
    // is `failed` with this reason.
    entry.failure = "the chosen file name cannot be used";
    webkit_download_cancel(entry.download);
    return;
  }
  webkit_download_set_destination(entry.download, uri);
  g_free(uri);

  entry.row = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(entry.row), GTK_MESSAGE_INFO);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  entry.text = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(entry.text), 0);
  gtk_label_set_ellipsize(GTK_LABEL(entry.text), PANGO_ELLIPSIZE_MIDDLE);
  entry.progress = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(column), entry.text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), entry.progress, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(entry.row))), column);
  GtkWidget* cancel = gtk_button_new_with_label("Cancel");
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(entry.row))), cancel);
  g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* entry = entry_of(data);
                     // Set here as well as in the "failed" handler, so the user's wish holds
                     // whatever the engine reports.
                     entry->cancelled = true;
                     webkit_download_cancel(entry->download);
                   }),
                   &entry);
  if (m_box != nullptr) {
    gtk_box_pack_start(GTK_BOX(m_box), entry.row, FALSE, FALSE, 0);
    gtk_widget_show_all(entry.row);
    // Only the box itself is shown, and only now: it stays out of sight until a first download has
    // a row.
    gtk_widget_show(m_box);
  }
  // Fills in the label at once instead of leaving it blank until the first data arrives.
  entry.show_progress();
}

// Runs once the engine is done with the download, whether it succeeded or not. The flags are
// tested in order: a declined dialog comes first, as nothing was written for it, then a failure or
// cancellation, and only what remains counts as complete.
void DownloadBar::finish(Entry& entry) {
  DownloadOutcome outcome;
  if (entry.declined) {
    outcome.kind = DownloadOutcome::Kind::declined;
    outcome.file = entry.offered;
  } else if (entry.cancelled || entry.failure) {
    entry.remove_partial_file();
    outcome.kind = entry.failure ? DownloadOutcome::Kind::failed : DownloadOutcome::Kind::cancelled;
    // Without a destination the user never chose a file, so the offered name stands in for it.
    outcome.file =
        entry.destination.empty() ? std::filesystem::path(entry.offered) : entry.destination;
    outcome.reason = entry.failure.value_or("");
  } else {
    outcome.kind = DownloadOutcome::Kind::finished;
    outcome.file = entry.destination;
    // One rename in the folder: the chosen name holds the old file or the
    // whole new one, never a part.
    std::error_code error;
    std::filesystem::rename(entry.temporary, entry.destination, error);
    if (error) {
      // The complete file is still under its temporary name after a failed rename, and would be
      // left behind in the user's folder.
      entry.remove_partial_file();
      outcome.kind = DownloadOutcome::Kind::failed;
      outcome.reason = "the finished file could not be put in place: " + error.message();
    }
  }
  end(entry, std::move(outcome));
}

// The outcome is passed by value because the erase destroys the entry, with its row and its
// reference to the download. The hook runs last and finds the entry already gone from the bar.
void DownloadBar::end(Entry& entry, DownloadOutcome outcome) {
  std::erase_if(m_entries, [&](const auto& held) { return held.get() == &entry; });
  if (m_hooks.ended) m_hooks.ended(outcome);
}

}  // namespace kestor::gtk
