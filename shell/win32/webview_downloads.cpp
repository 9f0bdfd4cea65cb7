// SPDX-License-Identifier: MIT
#include "shell/win32/webview_downloads.hpp"

#include <bcrypt.h>

#include <array>
#include <chrono>
#include <iostream>
#include <system_error>
#include <utility>

#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

using windows::narrow;
using windows::widen;

using DownloadStartingHandler = Handler<ICoreWebView2DownloadStartingEventHandler,
                                        IID_ICoreWebView2DownloadStartingEventHandler,
                                        ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>;
using BytesReceivedHandler = Handler<ICoreWebView2BytesReceivedChangedEventHandler,
                                     IID_ICoreWebView2BytesReceivedChangedEventHandler,
                                     ICoreWebView2DownloadOperation*, IUnknown*>;
using DownloadStateHandler =
    Handler<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler,
            ICoreWebView2DownloadOperation*, IUnknown*>;

std::string display_name(const std::filesystem::path& file) {
  return narrow(file.filename().wstring());
}

}  // namespace

// Reasons that mean the same to the user share a text. The default covers NONE too, which
// state_changed passes when the engine's reason cannot be read, so that download "failed" with
// "the engine interrupted it".
std::string download_interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return "the file could not be written: access denied";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return "the disk is full";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
      return "the file name is too long";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return "the file is too large for the disk";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return "the file was blocked by a security check";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
      return "the file was blocked by policy";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
      return "the file arrived incomplete";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
      return "the network failed";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
      return "the network timed out";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
      return "the server cannot be reached";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
      return "the server refused access";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
      return "the server's certificate is not trusted";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT:
      return "the server failed";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
      return "cancelled";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return "the web view shut down";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED:
      return "the engine's download process crashed";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
      return "the file could not be written";
    default:
      break;
  }
  return "the engine interrupted it";
}

// `+=` on a path appends to its text without a separator: `a.tmp` becomes `a.tmp.crdownload`
// beside it, where `/=` would name a file inside a folder `a.tmp`.
std::filesystem::path engine_partial_file(const std::filesystem::path& file) {
  auto partial = file;
  partial += L".crdownload";
  return partial;
}

// Up to four names are tried, each from fresh random bytes. Both the name and its partial-file
// name must be free, since remove_download_leftovers later deletes whatever stands at either.
std::filesystem::path temporary_download_file(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::array<std::uint8_t, download_token_bytes> bytes{};
    // The system-preferred generator is used without an algorithm handle, so the first argument
    // must be null with this flag.
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return {};
    // Built on the chosen file's own folder, so that the final move stays on one volume.
    auto temporary =
        file.parent_path() /
        widen(temporary_download_name(narrow(file.filename().wstring()), download_token(bytes)));
    // Anything there, a link too, makes the name taken.
    if (GetFileAttributesW(temporary.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(engine_partial_file(temporary).c_str()) == INVALID_FILE_ATTRIBUTES)
      return temporary;
  }
  return {};
}

Result<void> put_download_in_place(const std::filesystem::path& temporary,
                                   const std::filesystem::path& file) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than turning into a copy,
  // so `file` is not seen half written.
  if (MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  // Read before the clean-up: its own file calls would overwrite the thread's last error, and the
  // message would give the wrong reason.
  const auto error = GetLastError();
  remove_download_leftovers(temporary);
  return make_error("the finished file could not be put in place: " +
                    windows::system_error_text(error));
}

void remove_download_leftovers(const std::filesystem::path& temporary) {
  // An empty path means no temporary file was set. Going on would try to remove a file named just
  // `.crdownload` in the current directory.
  if (temporary.empty()) return;
  for (const auto& path : {temporary, engine_partial_file(temporary)}) {
    std::error_code error;
    // remove() returns false without an error when there is nothing at the path. That is normal
    // here, as often only one of the two files exists, so only a real error is reported.
    if (std::filesystem::remove(path, error) || !error) continue;
    std::cerr << "kestor: what a download left at " << narrow(path.wstring())
              << " could not be removed: " << error.message() << '\n';
  }
}

// One download from the engine's event to its end, in two phases. While it waits for the user,
// `args` and `deferral` are set and `destination` is empty; once chosen() has a file, `args` and
// `deferral` are null and `destination` is set. ask_next and close tell the phases apart by
// `args`, show_progress and cancel by `destination`, so these fields must change together.
struct WebViewDownloads::Entry {
  std::uint64_t id = 0;
  // Until the user has chosen: the engine waits on the deferral.
  ComRef<ICoreWebView2DownloadStartingEventArgs> args;
  // Each way out of the waiting phase calls Complete on it, after put_Cancel or put_ResultFilePath
  // has told the engine what to do.
  ComRef<ICoreWebView2Deferral> deferral;
  ComRef<ICoreWebView2DownloadOperation> operation;
  std::vector<std::function<void()>> unsubscribe;
  std::string offered;                // the name offered in the save dialog
  std::string title;                  // the save dialog's
  std::filesystem::path destination;  // empty until the user has chosen
  std::filesystem::path temporary;    // where the engine writes it meanwhile
  // Set by cancel() so that state_changed reports a cancellation even if the engine gives another
  // reason for the interruption.
  bool cancel_asked = false;
  std::string shown;  // the row's progress line

  // Takes the handlers off the operation when the entry goes. The undo functions hold their own
  // reference to the operation, so they don't depend on the order of the members.
  ~Entry() {
    for (auto& undo : unsubscribe) undo();
  }

  // Nothing of a download that did not finish stays; the chosen file is
  // never touched.
  void remove_unfinished() const { remove_download_leftovers(temporary); }
};

// `events` is kept by reference and must outlive this object; `panel_url` is a copy.
WebViewDownloads::WebViewDownloads(const WebViewEvents& events, std::string panel_url)
    : m_events(events), m_panel_url(std::move(panel_url)) {}

// Harmless after an earlier close(): the list is empty by then, so nothing is cancelled or
// reported twice.
WebViewDownloads::~WebViewDownloads() {
  close();
}

Result<void> WebViewDownloads::subscribe(const ComRef<ICoreWebView2>& webview,
                                         std::vector<std::function<void()>>& unsubscribe) {
  // A web view with no window side to show them keeps the engine's own.
  if (m_events.downloads == nullptr) return {};
  // A runtime without this interface is no error: the window opens all the same, with the engine's
  // download handling.
  const auto webview4 = webview.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!webview4) return {};
  // The handler holds a plain `this`, so the caller must run the function added to `unsubscribe`
  // before this object is destroyed.
  const auto handler = make_com<DownloadStartingHandler>(
      [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        on_starting(args);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (const HRESULT result = webview4->add_DownloadStarting(handler.get(), &token); FAILED(result))
    return make_error("the web view's DownloadStarting event could not be subscribed: " +
                      windows::system_error_text(static_cast<std::uint32_t>(result)));
  // Holds its own reference to the web view, because close() resets m_webview and may run before
  // the caller's unsubscribe functions.
  unsubscribe.push_back([webview4, token] { webview4->remove_DownloadStarting(token); });
  m_webview = webview;
  return {};
}

// Callbacks keep an id and look the entry up here instead of holding a pointer: the download may
// have ended before they run. Ids count up and are not reused, so a late callback gets null, not
// another download.
WebViewDownloads::Entry* WebViewDownloads::find(std::uint64_t id) {
  for (auto& entry : m_entries)
    if (entry->id == id) return entry.get();
  return nullptr;
}

// Decides at once whether the download is allowed, but leaves the choice of file to ask_next. An
// allowed one joins m_entries with its deferral held, so the event returns while the engine waits.
// A refused one is cancelled here and never joins the list: the window gets neither a row nor an
// outcome for it.
void WebViewDownloads::on_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  // The engine's own download bubble and its default folder are never used.
  args->put_Handled(TRUE);
  // Held by pointer so that an Entry keeps its address when the list is moved or changed.
  auto entry = std::make_unique<Entry>();
  entry->id = m_next_id++;
  // The engine's suggestion is a whole path in its default folder: only the
  // name counts.
  const std::filesystem::path suggested(
      read_text([&](LPWSTR* value) { return args->get_ResultFilePath(value); }));
  entry->offered = safe_download_name(narrow(suggested.filename().wstring()));
  // The tests stop at the first failure, so the deferral may not have been taken; that is why it
  // is checked again before Complete.
  if (FAILED(args->get_DownloadOperation(entry->operation.put())) || !entry->operation ||
      m_events.downloads == nullptr || FAILED(args->GetDeferral(entry->deferral.put())) ||
      !entry->deferral) {
    std::cerr << "kestor: a download of " << entry->offered << " was refused\n";
    args->put_Cancel(TRUE);
    if (entry->deferral) entry->deferral->Complete();
    return;
  }
  const std::wstring uri =
      read_text([&](LPWSTR* value) { return entry->operation->get_Uri(value); });
  // The address shown at this moment, empty when there is no web view. request_of uses it to judge
  // who asks.
  const std::wstring shown =
      m_webview ? read_text([&](LPWSTR* value) { return m_webview->get_Source(value); })
                : std::wstring();
  auto verdict = decide_download(request_of(narrow(uri), narrow(shown)), m_panel_url);
  if (!verdict.allowed) {
    // The log may return no line for a refusal; the download is cancelled either way.
    if (const auto line = m_refusals.line(verdict.refusal, std::chrono::steady_clock::now()))
      std::cerr << *line << '\n';
    args->put_Cancel(TRUE);
    entry->deferral->Complete();
    return;
  }
  entry->title = std::move(verdict.title);
  // Keeps the arguments beyond the event, for chosen() to answer through. From here on the entry
  // counts as waiting.
  entry->args = ComRef(args);
  m_entries.push_back(std::move(entry));
  ask_next();
}

void WebViewDownloads::navigation_started(const std::string& uri,
                                          std::optional<std::string> referrer, bool user_gesture,
                                          bool top) {
  // Stored under the same key that request_of computes for a download's address, so the two
  // compare equal. A missing referrer becomes an empty string.
  m_navigations.push_front({download_address_key(uri), referrer.value_or(""), user_gesture, top});
  // The newest 32 are kept: the 33rd pushes out the oldest, and a download of that address is then
  // judged by its address alone.
  if (m_navigations.size() > kept_navigations) m_navigations.pop_back();
}

// Finds the newest navigation to the download's address and describes the download by that
// navigation's referrer, gesture and frame. Without a match only the addresses are left to go by.
DownloadRequest WebViewDownloads::request_of(const std::string& uri, const std::string& shown) {
  const auto key = download_address_key(uri);
  for (auto started = m_navigations.begin(); started != m_navigations.end(); ++started) {
    if (started->uri != key) continue;
    auto request = download_request_by_referrer(uri, started->referrer, shown, started->top,
                                                started->user_gesture);
    // The engine said it was a frame's.
    if (!started->top) request.frame = DownloadRequest::Frame::frame;
    // One navigation accounts for one download. If a page navigates to a file once and the same
    // address then downloads again without a navigation, the second finds no record and is judged
    // by address.
    m_navigations.erase(started);
    return request;
  }
  return download_request_by_address(uri, shown);
}

// The save dialog runs a message loop of its own: from the loop's next turn,
// never inside the engine's event, and one at a time.
void WebViewDownloads::ask_next() {
  // m_ask_queued covers the time from queueing to the task's start, m_asking the time the dialog
  // is open. Two downloads A and B that start together queue one task: B's call returns here, the
  // task asks for A, and the loop at its end queues another for B.
  if (m_asking || m_ask_queued) return;
  m_ask_queued = true;
  m_events.run_on_ui([this, life = std::weak_ptr<int>(m_life)] {
    // Must come before any use of a member: `this` may be gone when the task runs.
    if (life.expired()) return;
    m_ask_queued = false;
    // Entries are appended as they arrive, so the first one still holding `args` has waited
    // longest.
    Entry* waiting = nullptr;
    for (auto& entry : m_entries)
      if (entry->args) {
        waiting = entry.get();
        break;
      }
    if (waiting == nullptr || m_events.downloads == nullptr) return;
    // Copied because the dialog below runs other events: afterwards the entry is looked up again
    // rather than reached through the old pointer.
    const auto id = waiting->id;
    auto& ui = *m_events.downloads;
    m_asking = true;
    auto file = ui.choose_download_file(ui.download_folder(), waiting->offered, waiting->title);
    // The window, and this with it, may have gone while the dialog was open.
    if (life.expired()) return;
    m_asking = false;
    if (Entry* entry = find(id)) chosen(*entry, std::move(file));
    // Downloads that arrived while the dialog was open got no task of their own, as ask_next
    // returned early on m_asking. Without this loop they would wait until another download
    // started.
    for (auto& entry : m_entries)
      if (entry->args) {
        ask_next();
        break;
      }
  });
}

// Carries out the user's answer: no file cancels the download; a file redirects it to a temporary
// name, lets the engine go on and starts the row. The entry may be destroyed on return, by end()
// or by the closing state_changed, so callers must not touch it afterwards.
void WebViewDownloads::chosen(Entry& entry, std::optional<std::filesystem::path> file) {
  // Taken out of the entry first, so that it no longer counts as waiting and ask_next will not
  // offer it again.
  auto args = std::exchange(entry.args, {});
  auto deferral = std::exchange(entry.deferral, {});
  if (!file) {
    args->put_Cancel(TRUE);
    deferral->Complete();
    DownloadOutcome outcome;
    outcome.kind = DownloadOutcome::Kind::declined;
    // Just the offered name, without a folder: the user chose none.
    outcome.file = std::filesystem::path(widen(entry.offered));
    end(entry, std::move(outcome));
    return;
  }
  // Setting this moves the entry into its running phase; show_progress and cancel ignore it before
  // then.
  entry.destination = std::move(*file);
  // The dialog asked before a file there is replaced; it is, once the
  // download is complete.
  entry.temporary = temporary_download_file(entry.destination);
  // An empty temporary name is turned into a failure code, so that both ways to fail share one
  // exit.
  if (const HRESULT result =
          entry.temporary.empty() ? E_FAIL : args->put_ResultFilePath(entry.temporary.c_str());
      FAILED(result)) {
    entry.temporary.clear();
    args->put_Cancel(TRUE);
    deferral->Complete();
    DownloadOutcome outcome;
    outcome.kind = DownloadOutcome::Kind::failed;
    outcome.file = entry.destination;
    outcome.reason = "the chosen file name cannot be used";
    end(entry, std::move(outcome));
    return;
  }
  // Only after put_ResultFilePath: completing the deferral lets the engine go on with the path it
  // has.
  deferral->Complete();

  const auto id = entry.id;
  const auto operation = entry.operation;
  const auto bytes =
      make_com<BytesReceivedHandler>([this, id](ICoreWebView2DownloadOperation*, IUnknown*) {
        if (Entry* found = find(id)) show_progress(*found);
        return S_OK;
      });
  EventRegistrationToken token{};
  // If this subscription fails the download still runs; its row merely misses these progress
  // updates.
  if (SUCCEEDED(operation->add_BytesReceivedChanged(bytes.get(), &token)))
    entry.unsubscribe.push_back(
        [operation, token] { operation->remove_BytesReceivedChanged(token); });
  const auto state =
      make_com<DownloadStateHandler>([this, id](ICoreWebView2DownloadOperation*, IUnknown*) {
        if (Entry* found = find(id)) state_changed(*found);
        return S_OK;
      });
  if (SUCCEEDED(operation->add_StateChanged(state.get(), &token)))
    entry.unsubscribe.push_back([operation, token] { operation->remove_StateChanged(token); });

  // The row must exist before show_progress updates it. Its Cancel action checks m_life because it
  // may be called after close().
  m_events.downloads->add_download_row(id, [this, id, life = std::weak_ptr<int>(m_life)] {
    if (!life.expired()) cancel(id);
  });
  // Before state_changed, which may end the download and destroy `entry`; nothing may use `entry`
  // after that call.
  show_progress(entry);
  // It may have ended before we listened.
  state_changed(entry);
}

void WebViewDownloads::show_progress(Entry& entry) {
  if (entry.destination.empty()) return;
  INT64 received = 0;
  INT64 total = 0;
  if (FAILED(entry.operation->get_BytesReceived(&received)) || received < 0) received = 0;
  // Stays empty when the engine gives no size or one of zero or less, so the text and the fraction
  // are made without a total.
  std::optional<std::uint64_t> size;
  if (SUCCEEDED(entry.operation->get_TotalBytesToReceive(&total)) && total > 0)
    size = static_cast<std::uint64_t>(total);
  const auto done = static_cast<std::uint64_t>(received);
  auto text = download_progress_text(display_name(entry.destination), done, size);
  // The engine reports every chunk; the row changes when its text does.
  if (text == entry.shown) return;
  entry.shown = std::move(text);
  // The fraction is sent only along with a new text, so a bar moves in the steps of the text.
  m_events.downloads->update_download_row(entry.id, entry.shown, download_fraction(done, size));
}

// Ends the download once the engine has finished or interrupted it; a state that is in progress or
// unreadable changes nothing. An interruption is final here, as nothing resumes it. Completion is
// tested first, so a download that completes despite a click on Cancel is still put in place.
void WebViewDownloads::state_changed(Entry& entry) {
  auto state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  if (FAILED(entry.operation->get_State(&state)) ||
      state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
    return;
  DownloadOutcome outcome;
  outcome.file = entry.destination;
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
    // Where the engine put it, should it differ from what it was told.
    const std::wstring result =
        read_text([&](LPWSTR* value) { return entry.operation->get_ResultFilePath(value); });
    if (!result.empty()) entry.temporary = std::filesystem::path(result);
    outcome.kind = DownloadOutcome::Kind::finished;
    // A failed move has already removed the temporary file, so this branch needs no clean-up of
    // its own.
    if (auto placed = put_download_in_place(entry.temporary, entry.destination); !placed) {
      outcome.kind = DownloadOutcome::Kind::failed;
      outcome.reason = placed.error_text();
    }
    end(entry, std::move(outcome));
    return;
  }
  auto reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  if (FAILED(entry.operation->get_InterruptReason(&reason)))
    reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  if (entry.cancel_asked || reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED) {
    outcome.kind = DownloadOutcome::Kind::cancelled;
  } else {
    outcome.kind = DownloadOutcome::Kind::failed;
    outcome.reason = download_interrupt_text(reason);
  }
  // Before end(), which destroys the entry and with it the temporary path.
  entry.remove_unfinished();
  end(entry, std::move(outcome));
}

// Does nothing for a download that has ended or still waits for its file.
void WebViewDownloads::cancel(std::uint64_t id) {
  Entry* entry = find(id);
  if (entry == nullptr || entry->destination.empty()) return;
  // Set before Cancel(), since state_changed may run inside that call and reads it.
  entry->cancel_asked = true;
  // StateChanged follows, perhaps at once, and ends the entry.
  const auto operation = entry->operation;
  if (const HRESULT result = operation->Cancel(); FAILED(result))
    std::cerr << "kestor: a download could not be cancelled: "
              << windows::system_error_text(static_cast<std::uint32_t>(result)) << '\n';
}

// Takes the entry off the list, then tells the window. Each caller must treat `entry` as gone
// afterwards.
void WebViewDownloads::end(Entry& entry, DownloadOutcome outcome) {
  // Both values are copied first, because the erase below destroys `entry`.
  const auto id = entry.id;
  const bool had_row = !entry.destination.empty();
  std::erase_if(m_entries, [&](const auto& held) { return held.get() == &entry; });
  if (m_events.downloads == nullptr) return;
  if (had_row) m_events.downloads->remove_download_row(id);
  m_events.downloads->download_ended(outcome);
}

void WebViewDownloads::close() {
  // The list is emptied before anything is cancelled, so a callback that arrives during the loop
  // finds no entry to act on.
  auto entries = std::move(m_entries);
  m_entries.clear();
  m_webview.reset();
  m_asking = false;
  // A new token makes the weak pointers of queued tasks, an open dialog and the rows expire,
  // though this object lives on.
  m_life = std::make_shared<int>(0);
  // Cleared here because the queued task now returns before it would do so itself; left set, it
  // would block later dialogs.
  m_ask_queued = false;
  for (auto& entry : entries) {
    if (entry->args) {
      entry->args->put_Cancel(TRUE);
      entry->deferral->Complete();
      continue;
    }
    // Handlers come off before Cancel(), so it does not lead back into state_changed. The exchange
    // leaves the list empty, or the entry's destructor would undo them a second time.
    for (auto& undo : std::exchange(entry->unsubscribe, {})) undo();
    entry->operation->Cancel();
    // After Cancel(), so that the engine has been told to stop writing before its files are
    // removed.
    entry->remove_unfinished();
    // Only the row goes: download_ended is not called for a closing window, and standard error
    // gets the message instead.
    if (m_events.downloads != nullptr) m_events.downloads->remove_download_row(entry->id);
    std::cerr << "kestor: the download to " << narrow(entry->destination.wstring())
              << " was cancelled: its window closed\n";
  }
}

}  // namespace kestor::win32
