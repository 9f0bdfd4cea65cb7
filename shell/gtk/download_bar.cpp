// SPDX-License-Identifier: MIT
#include "shell/gtk/download_bar.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/held_exception.hpp"

namespace kestor::gtk {

// Follows WebKit downloads from the save dialog to their end and shows a row with progress and a
// cancel button for each. track makes one Entry per download and passes its address to the signal
// handlers, which find their way back through it. Choosing a file sets the destination and builds
// the row; closing the dialog cancels the download. Handlers for failure and cancelling only set
// marks on the Entry, and the "finished" signal then turns these into one outcome. Ending a
// download destroys its Entry, so code that may trigger the end must not use the Entry afterwards.
struct DownloadBar::Entry {
  DownloadBar* owner = nullptr;
  WebKitDownload* download = nullptr;  // a reference of our own
  std::string offered;                 // the name offered in the save dialog
  std::filesystem::path destination;   // empty until the user has chosen
  // Set only while the save dialog is open; the response handler clears it, so the destructor
  // knows whether a dialog is left to close.
  GtkFileChooserNative* dialog = nullptr;
  // Null until a file has been chosen, together with text and progress; show_progress relies on
  // this to return early.
  GtkWidget* row = nullptr;
  GtkWidget* text = nullptr;
  GtkWidget* progress = nullptr;
  bool declined = false;   // the save dialog was closed without a choice
  bool cancelled = false;  // by the user, or because the window went
  // Set by the "failed" signal or by chosen; when present it takes precedence over cancelled in
  // the outcome.
  std::optional<std::string> failure;

  Entry(DownloadBar* owner, WebKitDownload* download)
      : owner(owner), download(WEBKIT_DOWNLOAD(g_object_ref(download))) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    // The handlers hold the address of this Entry, so they are disconnected before it goes; the
    // download itself may live on through other references.
    g_signal_handlers_disconnect_by_data(download, this);
    if (dialog != nullptr) {
      g_signal_handlers_disconnect_by_data(dialog, this);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
      g_object_unref(dialog);
    }
    // Destroying the box destroys the rows inside it, so a row is destroyed here only while the
    // box still exists.
    if (row != nullptr && owner->m_box != nullptr) gtk_widget_destroy(row);
    g_object_unref(download);
  }

  std::optional<std::uint64_t> total() const {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 length =
        response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    // No response yet and a length of zero both count as an unknown size.
    if (length == 0) return std::nullopt;
    return length;
  }

  void show_progress() {
    if (row == nullptr) return;
    const auto received = webkit_download_get_received_data_length(download);
    const auto size = total();
    const auto text_now = download_progress_text(destination.filename().string(), received, size);
    gtk_label_set_text(GTK_LABEL(text), text_now.c_str());
    // Without a fraction the bar pulses, which shows activity but no share of the whole.
    if (const auto fraction = download_fraction(received, size)) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), *fraction);
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress));
    }
  }

  // While it downloads, WebKitGTK holds the destination with an empty file
  // and writes into "<destination>.wkdownload", renamed over it at the end.
  // What is left of a download that did not finish goes, so that no file
  // stands under the chosen name that looks complete and is not.
  void remove_partial_file() const {
    if (destination.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
    auto partial = destination;
    // += appends to the name itself, where / would add a path component: "a.pdf" becomes
    // "a.pdf.wkdownload".
    partial += ".wkdownload";
    std::filesystem::remove(partial, ignored);
  }
};

namespace {

DownloadBar::Entry* entry_of(gpointer data) {
  return static_cast<DownloadBar::Entry*>(data);
}

}  // namespace

DownloadBar::DownloadBar(GtkWindow* parent, Hooks hooks)
    : m_parent(parent), m_hooks(std::move(hooks)), m_box(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
  // The box may be destroyed along with its window before this object. The weak pointer then sets
  // m_box to null, which is what the checks on m_box look for.
  g_object_add_weak_pointer(G_OBJECT(m_box), reinterpret_cast<gpointer*>(&m_box));
}

DownloadBar::~DownloadBar() {
  // The window goes: nothing of its downloads may go on or stay half done.
  for (auto& entry : m_entries) {
    // Disconnecting comes before cancelling: otherwise the "finished" handler could run finish,
    // which erases from m_entries while this loop walks over it.
    g_signal_handlers_disconnect_by_data(entry->download, entry.get());
    webkit_download_cancel(entry->download);
    entry->remove_partial_file();
  }
  // The entries go while m_box is still tracked, because their destructors read it to decide about
  // their rows.
  m_entries.clear();
  if (m_box != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(m_box), reinterpret_cast<gpointer*>(&m_box));
}

void DownloadBar::track(WebKitDownload* download) {
  // The Entry is held by a unique_ptr, so its address stays valid as signal data when later
  // downloads are added to the list.
  auto& entry = *m_entries.emplace_back(std::make_unique<Entry>(this, download));

  g_signal_connect(
      download, "decide-destination",
      G_CALLBACK(+[](WebKitDownload*, const gchar* suggested, gpointer data) -> gboolean {
        auto* entry = entry_of(data);
        // The callbacks are called from C code, which a C++ exception must not unwind through, so
        // work that may throw runs inside guarded.
        guarded([&] {
          entry->offered = safe_download_name(suggested != nullptr ? suggested : "");
          auto* dialog =
              gtk_file_chooser_native_new("Save File", entry->owner->m_parent,
                                          GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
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
                             // The dialog is detached and released before chosen runs, because
                             // chosen can cancel the download and thereby end the Entry.
                             // Afterwards only the local file string is touched, which does not
                             // belong to the Entry.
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
                     // WebKit reports a cancel as a failure with this code, so it is told apart
                     // from real errors here. The download is not ended yet, because "finished"
                     // follows "failed".
                     if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                         WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                       entry->cancelled = true;
                     } else {
                       entry->failure = error != nullptr ? error->message : "unknown error";
                     }
                   }),
                   &entry);
  // This signal comes after success and failure alike, which makes it the single place where an
  // Entry is ended.
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                     auto* entry = entry_of(data);
                     guarded([&] { entry->owner->finish(*entry); });
                   }),
                   &entry);
}

void DownloadBar::chosen(Entry& entry, const char* file) {
  if (file == nullptr) {
    // The mark is set before the cancel, so that finish finds it even if the signals arrive during
    // the call.
    entry.declined = true;
    webkit_download_cancel(entry.download);
    return;
  }
  entry.destination = file;
  // The dialog asked before replacing a file that was there.
  webkit_download_set_allow_overwrite(entry.download, TRUE);
  gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
  if (uri == nullptr) {
    // The cancel below also marks the Entry as cancelled, but the failure text set first makes the
    // outcome a failed one.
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
                     // The mark precedes the cancel, and nothing follows it, since the cancel may
                     // end the Entry and destroy this button's row.
                     entry->cancelled = true;
                     webkit_download_cancel(entry->download);
                   }),
                   &entry);
  if (m_box != nullptr) {
    gtk_box_pack_start(GTK_BOX(m_box), entry.row, FALSE, FALSE, 0);
    gtk_widget_show_all(entry.row);
    gtk_widget_show(m_box);
  }
  // Fills in the file name and first figures at once, without waiting for data to arrive; text and
  // progress must exist by now.
  entry.show_progress();
}

void DownloadBar::finish(Entry& entry) {
  DownloadOutcome outcome;
  // Declining also cancels the download, so both marks can be set; testing declined first keeps it
  // from being reported as a cancel.
  if (entry.declined) {
    outcome.kind = DownloadOutcome::Kind::declined;
    outcome.file = entry.offered;
  } else if (entry.cancelled || entry.failure) {
    entry.remove_partial_file();
    outcome.kind = entry.failure ? DownloadOutcome::Kind::failed : DownloadOutcome::Kind::cancelled;
    // Before a file is chosen there is no destination, so the name offered in the dialog stands in
    // for it.
    outcome.file =
        entry.destination.empty() ? std::filesystem::path(entry.offered) : entry.destination;
    outcome.reason = entry.failure.value_or("");
  } else {
    outcome.kind = DownloadOutcome::Kind::finished;
    outcome.file = entry.destination;
  }
  end(entry, std::move(outcome));
}

void DownloadBar::end(Entry& entry, DownloadOutcome outcome) {
  // This destroys the Entry, and the reference is dangling from here on. The outcome was passed by
  // value and outlives it, and the hook is called last, when the list no longer holds the
  // download.
  std::erase_if(m_entries, [&](const auto& held) { return held.get() == &entry; });
  if (m_hooks.ended) m_hooks.ended(outcome);
}

}  // namespace kestor::gtk
