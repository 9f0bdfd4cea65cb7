// SPDX-License-Identifier: MIT
// A GTK window holding one WebKitGTK web view. Built into the engine module.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/held_exception.hpp"
#include "shell/gtk/desktop_notifications.hpp"
#include "shell/gtk/download_bar.hpp"
#include "shell/gtk/load_errors.hpp"
#include "shell/gtk/memory_watch.hpp"
#include "shell/gtk/new_windows.hpp"
#include "shell/gtk/notice_bar.hpp"
#include "shell/gtk/page_controls.hpp"
#include "shell/gtk/present_window.hpp"
#include "shell/gtk/web_engine.hpp"
#include "shell/gtk/web_view_window.hpp"
#include "shell/gtk/window_events.hpp"
#include "shell/gtk/window_queries.hpp"

namespace kestor::gtk {
namespace {

// Name under which the page reaches the native side; see channel_adapter.js.
constexpr const char* message_handler_name = "kestor";
// The script world of the bridge's channel: the shell's own, not the page's.
constexpr const char* channel_world_name = "kestor-channel";

// The notice shown when the page's process keeps ending, or went over its
// memory limit.
constexpr const char* process_notice_id = "web-process-ended";

// How the engine keeps the page's process within its memory limit
// (WebKitMemoryPressureSettings): it frees caches from half the limit on,
// frees all it can from three quarters, and ends the process at the limit.
// It measures every second: by default it measures every 30 s, in which a
// runaway page takes many gigabytes past any limit.
constexpr double memory_free_caches = 0.5;
constexpr double memory_free_all = 0.75;
constexpr double memory_end = 1.0;
constexpr double memory_poll_seconds = 1.0;

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// Each text completes the sentence "the web content process of window `x` ..." that
// on_process_terminated prints, so a new one must read as its predicate. An end through the API,
// or a reason without a case, gives "was ended".
const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "was ended";
}

// Gives back one reference. A GObjectPtr must therefore be handed a reference of its own: one
// returned by a function that transfers it, or one made with g_object_ref. Wrapping a borrowed
// pointer would release the owner's reference.
template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

std::string jsc_string(JSCValue* value) {
  // With its length: a call with a bytes body carries NUL characters, where
  // a C string would end.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  // The result belongs to this function and is released below, after its bytes have been copied
  // into the string.
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GLib may return a null pointer for zero bytes, and a std::string must not be built from that.
  std::string out = data != nullptr ? std::string(data, size) : std::string();
  g_bytes_unref(bytes);
  return out;
}

// The length of a string value in UTF-16 code units, without converting it.
std::size_t jsc_string_length(JSCValue* value) {
  // Reads the JavaScript length property. It counts UTF-16 units, not bytes or characters: one
  // emoji outside the basic plane has length 2 but takes 4 bytes in UTF-8.
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
  if (length == nullptr || !jsc_value_is_number(length.get())) return 0;
  const double units = jsc_value_to_double(length.get());
  // The comparison is false for NaN and for negative numbers as well as for 0, so the cast is not
  // reached with a value it cannot represent.
  return units > 0 ? static_cast<std::size_t>(units) : 0;
}

// The page posts the call as one string (see shell/bridge/bridge.js). A
// long one is handed on as its lead: the dispatcher checks its key and its
// size before the whole of it is converted, if ever.
bool read_message(JSCValue* value, InboundMessage& message) {
  // A value that is not a string is no call; on_script_message then returns FALSE without creating
  // a reply.
  if (!jsc_value_is_string(value)) return false;
  const auto units = jsc_string_length(value);
  // A message of exactly message_lead_units still counts as short. It is converted whole, and
  // whole_units and read_whole stay as InboundMessage sets them.
  if (units <= message_lead_units) {
    message.text = jsc_string(value);
    return true;
  }
  // Calls the string's own slice(0, message_lead_units) in the page's engine, so just the lead is
  // converted. slice counts in the same units as length, which makes the two numbers comparable.
  GObjectPtr<JSCValue> lead(
      jsc_value_object_invoke_method(value, "slice", G_TYPE_INT, 0, G_TYPE_INT,
                                     static_cast<int>(message_lead_units), G_TYPE_NONE));
  message.text = lead != nullptr && jsc_value_is_string(lead.get()) ? jsc_string(lead.get()) : "";
  // Gives the receiver the real size, which the shortened text no longer shows.
  message.whole_units = units;
  // Called, if at all, while the signal handler still runs.
  message.read_whole = [whole = std::shared_ptr<JSCValue>(JSC_VALUE(g_object_ref(value)),
                                                          [](JSCValue* v) { g_object_unref(v); })] {
    return jsc_string(whole.get());
  };
  return true;
}

// One request for authentication the engine reported, answered through
// this object alone. The engine tells when it gives the request up (its
// load stopped); dropped unanswered, the request is refused.
class WebKitSignIn final : public SignInReply {
 public:
  explicit WebKitSignIn(WebKitAuthenticationRequest* request)
      : m_request(WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request))) {
    m_cancelled = g_signal_connect(request, "cancelled",
                                   G_CALLBACK(+[](WebKitAuthenticationRequest* r, gpointer data) {
                                     // Kept while the program hears of it.
                                     GObjectPtr<WebKitAuthenticationRequest> held(
                                         WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(r)));
                                     guarded([&] { static_cast<WebKitSignIn*>(data)->given_up(); });
                                   }),
                                   this);
  }
  ~WebKitSignIn() override {
    g_signal_handler_disconnect(m_request.get(), m_cancelled);
    if (waiting()) webkit_authentication_request_cancel(m_request.get());
  }
  // The engine's own handling takes the request: nothing is sent.
  void leave_to_engine() { release(); }
  // The page that made the request is gone.
  void give_up() {
    if (!waiting()) return;
    webkit_authentication_request_cancel(m_request.get());
    given_up();
  }

 private:
  void send_stored() override {
    WebKitCredential* stored =
        webkit_authentication_request_get_proposed_credential(m_request.get());
    if (stored == nullptr) {
      webkit_authentication_request_cancel(m_request.get());
      return;
    }
    webkit_authentication_request_authenticate(m_request.get(), stored);
    webkit_credential_free(stored);
  }
  void send(std::optional<SignInAnswer> answer) override {
    if (!answer) {
      webkit_authentication_request_cancel(m_request.get());
      return;
    }
    // Permanent credentials go to the desktop's keyring (Secret Service)
    // once the server has accepted them.
    WebKitCredential* credential =
        webkit_credential_new(answer->user.c_str(), answer->password.c_str(),
                              answer->remember ? WEBKIT_CREDENTIAL_PERSISTENCE_PERMANENT
                                               : WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(m_request.get(), credential);
    webkit_credential_free(credential);
  }

  GObjectPtr<WebKitAuthenticationRequest> m_request;
  gulong m_cancelled = 0;
};

class WebKitWindow final : public WebViewWindow {
 public:
  WebKitWindow(const manifest::WindowConfig& config, Backend& backend, LoopHandler& handler)
      : m_label(config.label), m_backend(backend), m_handler(handler) {}

  ~WebKitWindow() override {
    if (m_sign_in_dialog != nullptr)
      g_object_remove_weak_pointer(G_OBJECT(m_sign_in_dialog),
                                   reinterpret_cast<gpointer*>(&m_sign_in_dialog));
    if (m_window != nullptr) {
      g_signal_handlers_disconnect_by_data(m_window, this);
      g_object_set_data(G_OBJECT(m_window), "kestor-window-events", nullptr);
      if (m_webview != nullptr) g_signal_handlers_disconnect_by_data(m_webview, this);
      if (m_content != nullptr) g_signal_handlers_disconnect_by_data(m_content, this);
    }
    if (m_context != nullptr) g_signal_handlers_disconnect_by_data(m_context.get(), this);
    if (m_memory_limit_mib != 0) MemoryWatch::instance().remove_window();
  }

  Result<void> build(const manifest::WindowConfig& config, const WebViewSetup& setup,
                     const EngineEnvironment& environment);

  std::string_view label() const override { return m_label; }

  // The address of the document that is shown, as of its commit. The web
  // view's own address changes as soon as a navigation starts, while the
  // old document can still run and post calls; those must not be taken for
  // calls of the page being loaded.
  std::string url() const override { return m_committed_url; }

  Result<void> toggle_devtools() override {
    WebKitSettings* settings = webkit_web_view_get_settings(m_webview);
    if (!webkit_settings_get_enable_developer_extras(settings))
      return make_error("developer tools are not enabled for this window");
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_webview);
    // The inspector has a web view of its own just while it is open, so this tells which way to
    // toggle.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return {};
  }
  void show_notice(Notice notice) override {
    // The bar is created in build; a notice shown before that is dropped.
    if (m_notices) m_notices->show(std::move(notice));
  }
  void hide_notice(std::string_view id) override {
    if (m_notices) m_notices->hide(id);
  }
  WebProcessState web_process_state() const override { return m_process_state; }
  void load_url(std::string url) override {
    if (m_webview == nullptr) return;
    // Remembered before the load starts, because allow_navigation compares the requested address
    // with it to recognise the shell's own load.
    m_shell_load = std::move(url);
    webkit_web_view_load_uri(m_webview, m_shell_load.c_str());
  }

  bool trust_certificate(std::string_view host, std::string_view fingerprint) override;
  void ask(Question question, std::function<void(bool)> answer) override;
  void ask_sign_in(SignInQuestion question,
                   std::function<void(std::optional<SignInAnswer>)> answer) override;
  void close_sign_in() override {
    if (m_sign_in_dialog != nullptr) gtk_widget_destroy(m_sign_in_dialog);
  }

  void restart_web_process(std::string url) override {
    if (m_webview == nullptr) return;
    // A hung process would never take the load: end it first. Its end is
    // ours, not a crash to recover from.
    m_ending_process = true;
    // on_process_terminated runs for this end too. It reports the state as gone and then returns
    // on m_ending_process, so m_recovery does not count the end and no notice appears. The flag
    // covers just this call, which relies on the signal being emitted within it.
    webkit_web_view_terminate_web_process(m_webview);
    m_ending_process = false;
    load_url(std::move(url));
  }

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data);
  static void on_responsive_changed(WebKitWebView* webview, GParamSpec*, gpointer data);
  static void on_process_terminated(WebKitWebView* webview,
                                    WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean on_load_failed(WebKitWebView* webview, WebKitLoadEvent event, const gchar* uri,
                                 GError* error, gpointer data);
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                  gpointer data);
  static gboolean on_tls_errors(WebKitWebView* webview, const gchar* uri,
                                GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                gpointer data);
  void load_panel();
  // Downloads, notifications and the page's console (see page_features).
  void connect_page_features(const WebViewSetup& setup);
  static void on_initialize_notifications(WebKitWebContext* context, gpointer data);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer data);
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                       gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);

  bool allow_navigation(WebKitNavigationAction* action);
  static GtkWidget* on_create(WebKitWebView* webview, WebKitNavigationAction* action,
                              gpointer data);
  bool allow_document(WebKitResponsePolicyDecision* decision);

  void respond_on_ui_thread(WebKitScriptMessageReply* reply, JSCContext* context, std::string text);

  std::string m_label;
  Backend& m_backend;
  LoopHandler& m_handler;
  WebKitUserContentManager* m_content = nullptr;
  std::unique_ptr<NoticeBar> m_notices;
  std::unique_ptr<PageControls> m_controls;
  std::unique_ptr<NewWindows> m_new_windows;
  std::unique_ptr<DownloadBar> m_downloads;
  std::unique_ptr<DesktopNotifications> m_desktop_notifications;
  GObjectPtr<WebKitWebContext> m_context;
  // Origins whose notifications were decided in an earlier run.
  std::vector<std::string> m_notifications_allowed;
  std::vector<std::string> m_notifications_denied;
  std::string m_committed_url;
  std::string m_panel_url;  // the address the window was opened with
  WebProcessState m_process_state = WebProcessState::responsive;
  WebProcessRecovery m_recovery;
  std::uint64_t m_memory_limit_mib = 0;  // where the engine ends the page's process
  bool m_ending_process = false;         // the shell itself ends the page's process
  // The last untrusted certificate the panel's server presented, and for
  // which host, until the user has decided about it.
  GObjectPtr<GTlsCertificate> m_untrusted;
  std::string m_untrusted_host;
  std::string m_untrusted_fingerprint;
  // The requests for authentication this window's pages made that may
  // still wait for their answers, and the sign-in dialog that is up.
  std::vector<std::weak_ptr<WebKitSignIn>> m_sign_ins;
  GtkWidget* m_sign_in_dialog = nullptr;
  // The address of the shell's own last load, and who started the load in
  // progress: redirects belong to the navigation they continue.
  std::string m_shell_load;
  Navigation::Initiator m_initiator = Navigation::Initiator::document;
};

// Replies go back through the engine's reply object, on the UI thread. The
// reply object is released there too, right after it is used.
class PendingReply {
 public:
  // Takes references to both objects, because the answer may be sent long after the signal handler
  // that lent them has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)),
        m_context(JSC_CONTEXT(g_object_ref(context))) {}
  // A copy would release the same two references a second time.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // Covers a call that was not answered: send sets both pointers to null, so whatever is still
    // set here has not been released.
    if (m_reply != nullptr) webkit_script_message_reply_unref(m_reply);
    if (m_context != nullptr) g_object_unref(m_context);
  }

  void set_text(std::string text) { m_text = std::move(text); }

  // UI thread only.
  void send() {
    // A second send finds the reply used up and does nothing.
    if (m_reply == nullptr) return;
    // JSON text never holds a raw NUL, so the C string is the whole reply.
    GObjectPtr<JSCValue> value(jsc_value_new_string(m_context, m_text.c_str()));
    webkit_script_message_reply_return_value(m_reply, value.get());
    webkit_script_message_reply_unref(m_reply);
    // Null marks the reply as sent, for this method and for the destructor.
    m_reply = nullptr;
    g_object_unref(m_context);
    m_context = nullptr;
  }

 private:
  WebKitScriptMessageReply* m_reply;
  JSCContext* m_context;
  std::string m_text;
};

gboolean WebKitWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  return guarded(
      [&]() -> gboolean {
        InboundMessage message;
        // FALSE leaves the message unhandled. From here on the handler returns TRUE, since the
        // reply object has been taken over.
        if (!read_message(value, message)) return FALSE;
        // The address and the labels are fixed on arrival, so a page that commits while the call
        // is being worked on does not change where the call came from. It is the committed
        // address, not that of a load still in progress.
        message.page_url = self->url();
        message.window_label = self->m_label;
        message.webview_label = self->m_label;

        // Shared by the respond function and by the task it may dispatch; the last of them to
        // finish frees it.
        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
        // The signal is emitted on the UI thread, so its id is what the answering thread is
        // compared with below.
        const auto ui_thread = std::this_thread::get_id();
        Backend& backend = self->m_backend;
        // May be called on another thread. The text is stored first, then the sending is done at
        // once on the UI thread or handed over through Backend::dispatch, because the engine's
        // objects may not be used elsewhere. The backend is captured by reference and must outlive
        // the pending answers.
        auto respond = [pending, ui_thread, &backend](std::string text) {
          pending->set_text(std::move(text));
          if (std::this_thread::get_id() == ui_thread) {
            pending->send();
          } else {
            backend.dispatch([pending] { pending->send(); });
          }
        };
        self->m_handler.on_message(*self, std::move(message), std::move(respond));
        return TRUE;
      },
      gboolean{TRUE});
}

void WebKitWindow::on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // A top-level load with no response to ask about (a blank document)
    // is judged here, before it can replace the page.
    const char* target = webkit_web_view_get_uri(webview);
    Navigation navigation;
    navigation.target = target != nullptr ? target : "";
    navigation.frame = Navigation::Frame::top;
    navigation.initiator = Navigation::Initiator::untold;
    navigation.shown = self->m_committed_url;
    const bool allowed =
        guarded([&] { return self->m_handler.on_navigation(*self, navigation); }, true);
    if (!allowed) webkit_web_view_stop_loading(webview);
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(webview);
  std::string previous = std::exchange(self->m_committed_url, uri != nullptr ? uri : "");
  // WebKitGTK commits a blank document in the top frame without a response
  // to ask about and without a start that can still be stopped; such a
  // page is refused after the fact by going back to the one before.
  Navigation committed;
  committed.target = self->m_committed_url;
  committed.frame = Navigation::Frame::top;
  committed.initiator = Navigation::Initiator::untold;
  if (!guarded([&] { return self->m_handler.on_navigation(*self, committed); }, true)) {
    // The page it replaced may have left no history entry behind.
    if (webkit_web_view_can_go_back(webview)) {
      webkit_web_view_go_back(webview);
    } else if (!previous.empty()) {
      self->load_url(std::move(previous));
    }
    return;
  }
  // What the page before asked to sign in for went with it.
  for (const auto& held : std::exchange(self->m_sign_ins, {}))
    if (const auto reply = held.lock()) guarded([&] { reply->give_up(); });
  // A page runs again, in a process of its own.
  self->m_process_state = webkit_web_view_get_is_web_process_responsive(webview)
                              ? WebProcessState::responsive
                              : WebProcessState::unresponsive;
  guarded([&] { self->m_backend.registry().page_committed(*self, self->m_committed_url); });
}

void WebKitWindow::on_responsive_changed(WebKitWebView* webview, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  // A process that is gone stays gone until a page commits again.
  if (self->m_process_state == WebProcessState::gone) return;
  const auto state = webkit_web_view_get_is_web_process_responsive(webview)
                         ? WebProcessState::responsive
                         : WebProcessState::unresponsive;
  // Reports changes, not notifications: if the property is notified twice with the same value, the
  // handler is called once.
  if (state == self->m_process_state) return;
  self->m_process_state = state;
  guarded([&] { self->m_handler.on_web_process_state(*self, state); });
}

gboolean WebKitWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const gchar* uri,
                                      GError* error, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  const auto cause = classify_load_error(error);
  // An error without a cause of its own is not passed to the handler, and FALSE lets the engine
  // deal with it.
  if (!cause) return FALSE;  // the engine's own handling
  LoadFailure failure;
  failure.url = uri != nullptr ? uri : "";
  failure.cause = *cause;
  failure.detail = describe_load_error(error);
  // TRUE: the engine shows no error page of its own.
  return guarded([&] { return self->m_handler.on_load_failed(*self, failure); }, false) ? TRUE
                                                                                        : FALSE;
}

void WebKitWindow::on_process_terminated(WebKitWebView* webview,
                                         WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  self->m_process_state = WebProcessState::gone;
  guarded([&] { self->m_handler.on_web_process_state(*self, WebProcessState::gone); });
  if (self->m_ending_process) return;
  guarded([&] {
    // A process too busy for the engine's own check is ended by the watch,
    // and reported as crashed.
    if (reason == WEBKIT_WEB_PROCESS_CRASHED && MemoryWatch::instance().claim_end())
      reason = WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    const char* what = termination_text(reason);
    const auto end = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                         ? WebProcessEnd::out_of_memory
                         : WebProcessEnd::crashed;
    if (self->m_recovery.process_ended(WebProcessRecovery::Clock::now(), end) ==
        WebProcessRecovery::Action::reload) {
      std::fprintf(stderr,
                   "kestor: the web content process of window `%s` %s; reloading the page\n",
                   self->m_label.c_str(), what);
      webkit_web_view_reload(webview);
      return;
    }
    Notice notice;
    if (end == WebProcessEnd::out_of_memory) {
      std::fprintf(stderr,
                   "kestor: the web content process of window `%s` %s of %llu MiB and was "
                   "ended; waiting for the user\n",
                   self->m_label.c_str(), what,
                   static_cast<unsigned long long>(self->m_memory_limit_mib));
      notice.text = out_of_memory_notice_text(self->m_memory_limit_mib);
    } else {
      std::fprintf(stderr,
                   "kestor: the web content process of window `%s` %s again soon after a "
                   "reload; waiting for the user\n",
                   self->m_label.c_str(), what);
      notice.text = process_ended_notice_text;
    }
    notice.id = process_notice_id;
    notice.kind = NoticeKind::error;
    notice.actions.push_back({"Reload", [self] {
                                self->hide_notice(process_notice_id);
                                self->load_panel();
                              }});
    self->show_notice(std::move(notice));
  });
}

std::string certificate_fingerprint(GTlsCertificate* certificate) {
  GByteArray* der = nullptr;
  // Reads the certificate's DER bytes. g_object_get returns a new reference to the array, which is
  // released below; it stays null when the property has no value.
  g_object_get(certificate, "certificate", &der, nullptr);
  if (der == nullptr) return {};
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
  g_byte_array_unref(der);
  std::string out;
  for (const gchar* c = hex; c != nullptr && *c != '\0'; ++c) {
    // Puts a colon between the pairs. For "ab12" the string grows to "AB", size 2, and 2 % 3 is 2,
    // so a colon comes before the 1; "AB:12" has size 5, and the next digit would again be
    // preceded by one. The 64 digits of SHA-256 become 95 characters.
    if (!out.empty() && out.size() % 3 == 2) out += ':';
    out += static_cast<char>(g_ascii_toupper(*c));
  }
  g_free(hex);
  return out;
}

// Takes over the date it is given and releases it, so the GLib getters' results can be passed in
// directly. The text holds "unknown" for a missing date.
std::string certificate_date(GDateTime* date) {
  if (date == nullptr) return "unknown";
  gchar* text = g_date_time_format(date, "%Y-%m-%d %H:%M:%S UTC");
  std::string out = text != nullptr ? text : "unknown";
  g_free(text);
  g_date_time_unref(date);
  return out;
}

// Copies a string allocated by GLib and frees it, with null giving an empty text. It must not be
// handed a string that someone else still owns.
std::string owned_text(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

std::string certificate_errors(GTlsCertificateFlags errors) {
  static constexpr struct {
    GTlsCertificateFlags flag;
    const char* text;
  } names[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "issuer not trusted"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "issued for another name"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "expired"},
      {G_TLS_CERTIFICATE_REVOKED, "revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "insecure algorithm"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "unusable"},
  };
  std::string out;
  // The flags are a bit set and are joined in the order of the table. UNKNOWN_CA together with
  // EXPIRED gives "issuer not trusted, expired".
  for (const auto& name : names) {
    if ((errors & name.flag) == 0) continue;
    if (!out.empty()) out += ", ";
    out += name.text;
  }
  // Covers a set without a bit from the table, so the user still gets a reason.
  return out.empty() ? "not trusted" : out;
}

gboolean WebKitWindow::on_tls_errors(WebKitWebView*, const gchar* uri, GTlsCertificate* certificate,
                                     GTlsCertificateFlags errors, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  if (uri == nullptr || certificate == nullptr) return FALSE;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return FALSE;
  CertificateProblem problem;
  problem.url = uri;
  // A URI may lack a host, and g_uri_get_host then returns null. The copy is made before the
  // parsed URI is released, because the host belongs to it.
  problem.host = g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  problem.certificate.subject = owned_text(g_tls_certificate_get_subject_name(certificate));
  problem.certificate.issuer = owned_text(g_tls_certificate_get_issuer_name(certificate));
  problem.certificate.not_before =
      certificate_date(g_tls_certificate_get_not_valid_before(certificate));
  problem.certificate.not_after =
      certificate_date(g_tls_certificate_get_not_valid_after(certificate));
  problem.certificate.fingerprint = certificate_fingerprint(certificate);
  problem.errors = certificate_errors(errors);
  // Stored before the handler is asked, so that trust_certificate can be called from within it. A
  // later failing certificate replaces this one.
  self->m_untrusted.reset(G_TLS_CERTIFICATE(g_object_ref(certificate)));
  self->m_untrusted_host = problem.host;
  self->m_untrusted_fingerprint = problem.certificate.fingerprint;
  // TRUE tells the engine the failure is dealt with here; FALSE leaves it to the engine.
  return guarded([&] { return self->m_handler.on_certificate_error(*self, problem); }, false)
             ? TRUE
             : FALSE;
}

// Accepts the certificate on_tls_errors stored last, and just when host and fingerprint both match
// it. An answer to an older question, given after another certificate has taken its place, returns
// false and changes nothing. The page is not loaded again here.
bool WebKitWindow::trust_certificate(std::string_view host, std::string_view fingerprint) {
  if (m_webview == nullptr || m_untrusted == nullptr || host != m_untrusted_host ||
      fingerprint != m_untrusted_fingerprint)
    return false;
  // For this host only: another host with the same certificate still fails.
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(m_webview),
                                                    m_untrusted.get(), m_untrusted_host.c_str());
  return true;
}

// A modal dialog in front of `parent`: `text` heads a column that the caller
// fills, above a Cancel and an accept button; `default_response` answers
// Enter. The buttons' labels are plain, not mnemonics: the texts are shown
// exactly as given.
struct QuestionDialog {
  GtkWidget* dialog;
  GtkWidget* column;
  GtkWidget* cancel;
};

QuestionDialog question_dialog(GtkWindow* parent, const std::string& title, const std::string& text,
                               const std::string& cancel_label, const std::string& accept_label,
                               GtkResponseType default_response) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      title.c_str(), parent,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr,
      nullptr);
  GtkWidget* cancel = gtk_button_new_with_label(cancel_label.c_str());
  GtkWidget* accept = gtk_button_new_with_label(accept_label.c_str());
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), accept, GTK_RESPONSE_ACCEPT);
  gtk_widget_set_can_default(default_response == GTK_RESPONSE_ACCEPT ? accept : cancel, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(column), 12);
  GtkWidget* heading = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
  // A server's long word (a realm) wraps too.
  gtk_label_set_line_wrap_mode(GTK_LABEL(heading), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(heading), 70);
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_box_pack_start(GTK_BOX(column), heading, FALSE, FALSE, 0);
  return {dialog, column, cancel};
}

// The height of the work area (the screen without panels) of the monitor
// that shows most of `window`, or of the display's first monitor.
int workarea_height(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* shown = gtk_widget_get_window(window);
  GdkMonitor* monitor = shown != nullptr ? gdk_display_get_monitor_at_window(display, shown)
                                         : gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return 600;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return std::max(area.height, 300);
}

void WebKitWindow::ask(Question question, std::function<void(bool)> answer) {
  if (m_window == nullptr) {
    answer(false);
    return;
  }
  // Enter must not trust by accident: the safe answer is the default.
  const auto [dialog, column, cancel] =
      question_dialog(GTK_WINDOW(m_window), question.title, question.text, question.cancel,
                      question.accept, GTK_RESPONSE_CANCEL);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  int row = 0;
  for (const auto& [name, value] : question.details) {
    GtkWidget* key = gtk_label_new(name.c_str());
    gtk_label_set_xalign(GTK_LABEL(key), 0);
    gtk_widget_set_valign(key, GTK_ALIGN_START);
    GtkWidget* shown = gtk_label_new(value.c_str());
    gtk_label_set_xalign(GTK_LABEL(shown), 0);
    gtk_label_set_line_wrap(GTK_LABEL(shown), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(shown), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(shown), 50);
    gtk_label_set_width_chars(GTK_LABEL(shown), 50);
    // The fingerprint is there to be compared: it can be copied.
    gtk_label_set_selectable(GTK_LABEL(shown), TRUE);
    gtk_grid_attach(GTK_GRID(grid), key, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), shown, 1, row, 1, 1);
    ++row;
  }
  // The details are cut to a length, but several long ones still make a
  // tall column: past half the height of the screen it scrolls, so that the
  // dialog and its buttons always fit.
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled),
                                             workarea_height(m_window) / 2);
  gtk_container_add(GTK_CONTAINER(scrolled), grid);
  gtk_box_pack_start(GTK_BOX(column), scrolled, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), column);

  auto* pending = new std::function<void(bool)>(std::move(answer));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        auto* answer = static_cast<std::function<void(bool)>*>(data);
        // Once: the dialog goes right after.
        auto run = std::exchange(*answer, nullptr);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (run) guarded([&] { run(response == GTK_RESPONSE_ACCEPT); });
      }),
      pending,
      [](gpointer data, GClosure*) {
        auto* answer = static_cast<std::function<void(bool)>*>(data);
        // A dialog destroyed unanswered (its window closed) is a no.
        if (*answer) guarded([&] { (*answer)(false); });
        delete answer;
      },
      GConnectFlags{});
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(cancel);
  gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)), 0);
}

gboolean WebKitWindow::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                       gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  switch (webkit_authentication_request_get_scheme(request)) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
      break;
    default:
      return FALSE;  // proxies, certificates, NTLM: the engine's own handling
  }
  if (webkit_authentication_request_is_for_proxy(request)) return FALSE;
  SignInRequest sign_in;
  sign_in.host = webkit_authentication_request_get_host(request);
  const char* realm = webkit_authentication_request_get_realm(request);
  sign_in.realm = realm != nullptr ? realm : "";
  sign_in.refused = webkit_authentication_request_is_retry(request);
  if (WebKitCredential* stored = webkit_authentication_request_get_proposed_credential(request)) {
    if (webkit_credential_has_password(stored)) {
      const char* user = webkit_credential_get_username(stored);
      sign_in.stored_user = user != nullptr ? user : "";
    }
    webkit_credential_free(stored);
  }
  sign_in.can_remember = webkit_authentication_request_can_save_credentials(request);
  auto reply = std::make_shared<WebKitSignIn>(request);
  std::erase_if(self->m_sign_ins, [](const auto& held) { return held.expired(); });
  self->m_sign_ins.push_back(reply);
  if (guarded([&] { return self->m_handler.on_sign_in(*self, sign_in, reply); }, false))
    return TRUE;
  reply->leave_to_engine();
  return FALSE;
}

void WebKitWindow::ask_sign_in(SignInQuestion question,
                               std::function<void(std::optional<SignInAnswer>)> answer) {
  if (m_window == nullptr) {
    answer(std::nullopt);
    return;
  }
  const auto [dialog, column, cancel] =
      question_dialog(GTK_WINDOW(m_window), question.title, question.text, "Cancel", "Sign in",
                      GTK_RESPONSE_ACCEPT);
  if (!question.note.empty()) {
    GtkWidget* note = gtk_label_new(question.note.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_box_pack_start(GTK_BOX(column), note, FALSE, FALSE, 0);
  }
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  GtkWidget* user_label = gtk_label_new("User name");
  GtkWidget* user = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(user), question.user.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(user), TRUE);
  GtkWidget* password_label = gtk_label_new("Password");
  GtkWidget* password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(password), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_activates_default(GTK_ENTRY(password), TRUE);
  // The entries carry their labels' names for the accessibility tree.
  atk_object_set_name(gtk_widget_get_accessible(user), "User name");
  atk_object_set_name(gtk_widget_get_accessible(password), "Password");
  gtk_label_set_xalign(GTK_LABEL(user_label), 0);
  gtk_label_set_xalign(GTK_LABEL(password_label), 0);
  gtk_grid_attach(GTK_GRID(grid), user_label, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), user, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), password_label, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), password, 1, 1, 1, 1);
  gtk_box_pack_start(GTK_BOX(column), grid, FALSE, FALSE, 0);
  GtkWidget* remember = gtk_check_button_new_with_label("Remember");
  gtk_widget_set_sensitive(remember, question.can_remember);
  gtk_box_pack_start(GTK_BOX(column), remember, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), column);

  struct Pending {
    std::function<void(std::optional<SignInAnswer>)> answer;
    GtkWidget* user;
    GtkWidget* password;
    GtkWidget* remember;
  };
  auto* pending = new Pending{std::move(answer), user, password, remember};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        auto run = std::exchange(pending->answer, nullptr);
        std::optional<SignInAnswer> given;
        if (response == GTK_RESPONSE_ACCEPT) {
          given.emplace();
          given->user = gtk_entry_get_text(GTK_ENTRY(pending->user));
          given->password = gtk_entry_get_text(GTK_ENTRY(pending->password));
          given->remember =
              gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pending->remember)) != FALSE;
        }
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (run) guarded([&] { run(std::move(given)); });
      }),
      pending,
      [](gpointer data, GClosure*) {
        auto* pending = static_cast<Pending*>(data);
        if (pending->answer) guarded([&] { pending->answer(std::nullopt); });
        delete pending;
      },
      GConnectFlags{});
  // One is up at a time; should an earlier one still be, it is no longer
  // the one to close.
  if (m_sign_in_dialog != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(m_sign_in_dialog),
                                 reinterpret_cast<gpointer*>(&m_sign_in_dialog));
  m_sign_in_dialog = dialog;
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&m_sign_in_dialog));
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(question.user.empty() ? user : password);
}

void WebKitWindow::load_panel() {
  // Passing through load_url marks this as a load by the shell.
  load_url(m_panel_url);
}

// The engine asks about a navigation when it is requested, without saying
// for which frame, and about every response; only the response of the
// top-level document's main resource is marked as such. So a navigation's
// scheme is judged when it is requested, and whether it may replace the
// shown page when its response is in, before anything of it is shown.
// WebKitGTK names no initiating frame; the referrer header it sends is the
// initiator's address as far as its referrer policy lets it through.
gboolean WebKitWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  return guarded(
      [&]() -> gboolean {
        bool allowed = true;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          auto* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          self->m_downloads->navigation(action);
          allowed =
              !self->m_new_windows->modified_click(*self, action) && self->allow_navigation(action);
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          allowed = self->m_new_windows->new_window_action(
              *self, webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
          self->m_downloads->response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
          allowed = self->allow_document(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        }
        if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
            !webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          // The engine's own decision would drop a response it cannot
          // show without a word: it is downloaded, as a browser does.
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        if (allowed) return FALSE;  // the engine's own decision
        webkit_policy_decision_ignore(decision);
        return TRUE;
      },
      gboolean{FALSE});
}

bool WebKitWindow::allow_navigation(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  Navigation navigation;
  navigation.target = uri != nullptr ? uri : "";
  navigation.shown = m_committed_url;
  navigation.user_gesture = webkit_navigation_action_is_user_gesture(action);
  // A redirect keeps the initiator of the navigation it continues. If the shell loads A and the
  // server sends it on to B, B does not equal m_shell_load, yet it still counts as the shell's.
  if (!webkit_navigation_action_is_redirect(action)) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
      case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      case WEBKIT_NAVIGATION_TYPE_RELOAD:
      case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        m_initiator = Navigation::Initiator::history;
        break;
      default:
        // After load_url(A), a request for A without a user gesture is the shell's. A request for
        // C, or a click on a link to A, is the document's.
        m_initiator =
            !m_shell_load.empty() && navigation.target == m_shell_load && !navigation.user_gesture
                ? Navigation::Initiator::shell
                : Navigation::Initiator::document;
        // The address is good for one navigation: when the page itself goes to A later, that is
        // the document's doing.
        m_shell_load.clear();
        break;
    }
  }
  navigation.initiator = m_initiator;
  return m_handler.on_navigation(*this, navigation);
}

bool WebKitWindow::allow_document(WebKitResponsePolicyDecision* decision) {
  // Responses for frames, images and other parts of a page do not replace the shown document, so
  // they pass without asking the handler.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return true;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* uri = webkit_uri_request_get_uri(request);
  Navigation navigation;
  navigation.target = uri != nullptr ? uri : "";
  navigation.frame = Navigation::Frame::top;
  // Found by allow_navigation when the navigation was requested; the response itself does not say
  // who started it.
  navigation.initiator = m_initiator;
  navigation.shown = m_committed_url;
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    // The header may be missing, and initiator_url is then left as it was.
    if (const char* referrer = soup_message_headers_get_one(headers, "Referer"))
      navigation.initiator_url = referrer;
  }
  return m_handler.on_navigation(*this, navigation);
}

GtkWidget* WebKitWindow::on_create(WebKitWebView* webview, WebKitNavigationAction* action,
                                   gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  return guarded(
      [&] {
        // The returned widget is the view the engine opens the page in; null means that no window
        // is opened.
        return self->m_new_windows->create(*self, webview, action, GTK_WINDOW(self->m_window));
      },
      static_cast<GtkWidget*>(nullptr));
}

// Asks the registry whether the window may close. If it agrees, the FALSE returned lets GTK
// destroy the widget, and on_destroy does the rest.
gboolean WebKitWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  // TRUE keeps the window.
  return guarded([&]() -> gboolean { return !self->m_backend.registry().close_requested(*self); },
                 gboolean{TRUE});
}

void WebKitWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  // Both are cleared before the registry is told, so methods that check them, such as load_url and
  // evaluate_script, do nothing if they are called from there or until the object is freed.
  self->m_webview = nullptr;
  self->m_window = nullptr;
  guarded([&] {
    // The registry gives an exit code when the loop is to end with this window, and nothing
    // otherwise.
    if (const auto code = self->m_backend.registry().remove(*self)) self->m_backend.quit(*code);
  });
  // The window is still inside its own signal handler: it is freed once the
  // loop is back in control.
  g_idle_add(
      [](gpointer data) -> gboolean {
        delete static_cast<WebKitWindow*>(data);
        return G_SOURCE_REMOVE;
      },
      self);
}

// The folder of the web process extensions, beside this module: the one
// that writes the page's console to standard error (console_extension.cpp).
std::string web_extensions_dir() {
  Dl_info info{};
  // dladdr finds the file that holds a given address. Taking the module's own entry point gives
  // the module's path, not the program's: a module in /opt/app leads to /opt/app/web-extensions.
  // It returns 0 on failure, and the folder is then empty.
  if (dladdr(reinterpret_cast<void*>(&kestor_webkitgtk_engine), &info) == 0 ||
      info.dli_fname == nullptr)
    return {};
  gchar* folder = g_path_get_dirname(info.dli_fname);
  gchar* extensions = g_build_filename(folder, "web-extensions", nullptr);
  std::string out = extensions;
  g_free(extensions);
  g_free(folder);
  return out;
}

// The list and its origins belong to the caller. Prepending reverses the order, which does not
// matter for a set of permissions.
GList* security_origins(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const auto& origin : origins)
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  return list;
}

void WebKitWindow::connect_page_features(const WebViewSetup& setup) {
  WebKitWebContext* context = m_context.get();
  if (setup.console_to_stderr) {
    const auto folder = web_extensions_dir();
    if (!folder.empty()) webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  }
  m_notifications_allowed = setup.notifications_allowed;
  m_notifications_denied = setup.notifications_denied;
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notifications), this);
  // Every download of the context's web views, this window's and its
  // popups', goes to the bar of the web view that started it.
  g_signal_connect(context, "download-started", G_CALLBACK(DownloadBar::route_download), nullptr);
  g_signal_connect(m_webview, "permission-request", G_CALLBACK(on_permission_request), this);
  m_desktop_notifications = std::make_unique<DesktopNotifications>(m_label, m_window, m_backend);
  g_signal_connect(m_webview, "show-notification", G_CALLBACK(on_show_notification), this);

  m_downloads = std::make_unique<DownloadBar>(
      GTK_WINDOW(m_window), m_webview, setup.url,
      DownloadBar::Hooks{.folder = [this] { return m_handler.download_folder(*this); },
                         .ended =
                             [this](const DownloadOutcome& outcome) {
                               m_handler.on_download_ended(*this, outcome);
                             },
                         .shown = [this] { return m_committed_url; }});
}

void WebKitWindow::on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  GList* allowed = security_origins(self->m_notifications_allowed);
  GList* denied = security_origins(self->m_notifications_denied);
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  // The engine does not take over the lists, so both they and their origins are released here.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// WebKitGTK's request names no origin: it is the shown page's. Other kinds
// of request keep the engine's default, which refuses them.
gboolean WebKitWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                             gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(self->m_committed_url.c_str());
  // Gives null for an origin that cannot be written as text, such as that of a blank document; the
  // handler then gets an empty one.
  gchar* text = origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr;
  std::string shown = text != nullptr ? text : "";
  g_free(text);
  if (origin != nullptr) webkit_security_origin_unref(origin);
  // The user may answer after this signal handler has returned. The reference is shared by the
  // copies of the callback below and dropped with the last of them.
  auto held = std::shared_ptr<WebKitPermissionRequest>(
      WEBKIT_PERMISSION_REQUEST(g_object_ref(request)),
      [](WebKitPermissionRequest* request) { g_object_unref(request); });
  guarded([&] {
    self->m_handler.on_permission_request(*self, PagePermission::notifications, std::move(shown),
                                          [held](bool allowed) {
                                            if (allowed) {
                                              webkit_permission_request_allow(held.get());
                                            } else {
                                              webkit_permission_request_deny(held.get());
                                            }
                                          });
  });
  // TRUE tells the engine that the answer comes from here, now or later.
  return TRUE;
}

// The program shows the notification itself, within its limits (see
// DesktopNotifications); the engine shows nothing.
gboolean WebKitWindow::on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                            gpointer data) {
  auto* self = static_cast<WebKitWindow*>(data);
  guarded([&] { self->m_desktop_notifications->show(notification); });
  return TRUE;
}

// The page's processes end at `limit_mib` (see memory_end).
GObjectPtr<WebKitWebContext> make_context(const WebViewSetup& setup, std::uint64_t limit_mib) {
  WebKitWebsiteDataManager* data_manager = nullptr;
  if (setup.profile_dir) {
    const auto base = setup.profile_dir->string();
    const auto cache = (*setup.profile_dir / profile_cache_folder).string();
    data_manager = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                   "base-cache-directory", cache.c_str(), nullptr);
  } else if (setup.ephemeral) {
    data_manager = webkit_website_data_manager_new_ephemeral();
  } else {
    data_manager = webkit_website_data_manager_new(nullptr);
  }
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, static_cast<guint>(limit_mib));
  // Each threshold must stay between its neighbours as it is set: from the
  // top down.
  webkit_memory_pressure_settings_set_kill_threshold(memory, memory_end);
  webkit_memory_pressure_settings_set_strict_threshold(memory, memory_free_all);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, memory_free_caches);
  webkit_memory_pressure_settings_set_poll_interval(memory, memory_poll_seconds);
  GObjectPtr<WebKitWebContext> context(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                      "memory-pressure-settings", memory, nullptr)));
  webkit_memory_pressure_settings_free(memory);
  if (setup.profile_dir) {
    // Cookies live in memory unless given a file of their own.
    const auto cookies = (*setup.profile_dir / profile_cookie_file).string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data_manager), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  g_object_unref(data_manager);

  if (!setup.languages.empty()) {
    std::vector<const gchar*> languages;
    for (const auto& language : setup.languages) languages.push_back(language.c_str());
    languages.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context.get(), languages.data());
  }
  return context;
}

Result<void> WebKitWindow::build(const manifest::WindowConfig& config, const WebViewSetup& setup,
                                 const EngineEnvironment& environment) {
  m_memory_limit_mib =
      setup.page_memory_limit_mib.value_or(page_memory_limit_mib(physical_memory()));
  MemoryWatch::instance().add_window(m_memory_limit_mib);
  auto context = make_context(setup, m_memory_limit_mib);
  m_context.reset(WEBKIT_WEB_CONTEXT(g_object_ref(context.get())));

  m_new_windows = std::make_unique<NewWindows>(m_backend, m_handler, setup.url);
  m_content = webkit_user_content_manager_new();
  for (const auto& script : setup.scripts) {
    auto* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, user_script);
    webkit_user_script_unref(user_script);
  }
  // The message channel exists in the shell's own script world only, where
  // no page script and no frame can reach it, and the channel's script there
  // holds the run's key (shell/gtk/channel_world.js).
  if (!setup.channel_world_script.empty()) {
    auto* user_script = webkit_user_script_new_for_world(
        setup.channel_world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, channel_world_name, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, user_script);
    webkit_user_script_unref(user_script);
  }
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          m_content, message_handler_name, channel_world_name)) {
    g_object_unref(m_content);
    m_content = nullptr;
    return make_error("the web view's message channel could not be registered");
  }
  g_signal_connect(m_content, "script-message-with-reply-received::kestor",
                   G_CALLBACK(on_script_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, setup.devtools);
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Without a graphics device (EngineEnvironment) pages are drawn on the
  // processor, without a compositor that emulates a GPU there. WebGL keeps
  // working on this path.
  if (!environment.graphics_device)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Every window.open() reaches the program's new-window policy, which
  // decides about the user's action itself.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

  // Media may start without a user gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  m_webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                           "user-content-manager", m_content, "settings", settings,
                                           "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  // The web view holds its own reference from here on.
  g_object_unref(m_content);

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(std::lround(config.width)),
                              static_cast<int>(std::lround(config.height)));
  GdkGeometry geometry{};
  int hints = 0;
  if (config.min_width || config.min_height) {
    geometry.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
    geometry.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = static_cast<int>(std::lround(config.max_width.value_or(G_MAXSHORT)));
    geometry.max_height = static_cast<int>(std::lround(config.max_height.value_or(G_MAXSHORT)));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0)
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    gtk_window_move(window, static_cast<int>(std::lround(*config.x)),
                    static_cast<int>(std::lround(*config.y)));
  }
  if (!setup.icon.rgba.empty()) {
    // The pixels are constant data; the pixbuf references them in place.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(
        const_cast<guchar*>(setup.icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(setup.icon.width), static_cast<int>(setup.icon.height),
        static_cast<int>(setup.icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }

  // A menu bar, when a page sets one, goes above the web view, and the
  // notices between the two.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  m_menu_slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), m_menu_slot, FALSE, FALSE, 0);
  m_notices = std::make_unique<NoticeBar>();
  gtk_box_pack_start(GTK_BOX(column), m_notices->widget(), FALSE, FALSE, 0);
  connect_page_features(setup);
  gtk_box_pack_start(GTK_BOX(column), m_downloads->widget(), FALSE, FALSE, 0);
  // The column catches the keys the page leaves alone (see PageControls).
  m_controls =
      std::make_unique<PageControls>(*this, m_handler, m_window, column, m_webview,
                                     setup.profile_dir, m_backend.system(), setup.devtools);
  gtk_box_pack_start(GTK_BOX(column), m_controls->find_bar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(m_webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(m_window), column);
  connect_window_events(
      m_window, GTK_WIDGET(m_webview),
      [this](const WindowEvent& event) {
        guarded([&] { m_backend.registry().window_event(*this, event); });
      },
      config.drag_drop_enabled);
  g_signal_connect(m_webview, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_webview, "notify::is-web-process-responsive",
                   G_CALLBACK(on_responsive_changed), this);
  g_signal_connect(m_webview, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(m_webview, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(m_webview, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
  g_signal_connect(m_webview, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(m_webview, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_webview, "create", G_CALLBACK(on_create), this);
  m_new_windows->watch_input(m_webview);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);

  m_panel_url = setup.url;
  load_panel();

  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) {
    gtk_widget_show_all(m_window);
    if (config.focus) gtk_window_present(window);
  }
  return {};
}

class WebKitEngine final : public WebEngine {
 public:
  Result<Window*> create_window(const manifest::WindowConfig& config, const WebViewSetup& setup,
                                const EngineEnvironment& environment, Backend& backend,
                                LoopHandler& handler) override {
    auto window = std::make_unique<WebKitWindow>(config, backend, handler);
    if (auto built = window->build(config, setup, environment); !built) return built.error();
    // From here on the window's widget owns it (see on_destroy).
    Window* created = window.release();
    backend.registry().add(*created);
    return created;
  }
};

}  // namespace
}  // namespace kestor::gtk

// C linkage keeps the name as it is written in kestor_webkitgtk_engine_symbol, and default
// visibility exports it, so that it can be looked up at run time.
extern "C" __attribute__((visibility("default"))) kestor::gtk::WebEngine*
kestor_webkitgtk_engine() {
  // Created on the first call and shared by later ones. The caller gets a pointer to a static
  // object and must not delete it.
  static kestor::gtk::WebKitEngine engine;
  return &engine;
}
