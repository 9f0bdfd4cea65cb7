// SPDX-License-Identifier: MIT
// Requests for new windows and the popup windows they may open. Built into
// the engine module.
#include "shell/gtk/new_windows.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <boost/url/parse.hpp>

#include "base/held_exception.hpp"
#include "shell/gtk/download_bar.hpp"
#include "shell/gtk/web_engine.hpp"
#include "shell/gtk/web_view_window.hpp"
#include "shell/gtk/window_queries.hpp"

namespace kestor::gtk {
namespace {

using Policy = PopupWindowPolicy;

// The script world the popup's origin is read in: the page's scripts
// cannot reach it, so they cannot change what window.origin reads there.
constexpr const char* origin_world = "kestor-popup-origin";

// The refusals of popups, one line a second at most, whichever window asks.
PopupRefusals popup_refusals;

void write_line(const std::optional<std::string>& line) {
  if (line) std::fwrite(line->data(), 1, line->size(), stderr);
}

// Whether a flush of the refusals held back is due already.
bool flush_due = false;

void refuse_popup(std::string_view label, std::string_view reason) {
  write_line(popup_refusals.note(label, reason));
  if (!popup_refusals.pending() || std::exchange(flush_due, true)) return;
  // The refusals held back get their line once their second is over, even
  // when no other refusal follows.
  g_timeout_add(
      1100,
      [](gpointer) -> gboolean {
        flush_due = false;
        write_line(popup_refusals.flush());
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

std::string text_or_empty(const char* text) {
  return text != nullptr ? text : "";
}

// The address's origin as a Referer carries it: "https://host:port/".
std::string origin_of(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority()) return {};
  return std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_authority()) + "/";
}

// Whether the request's Referer names a document other than the top-level
// one (see new_windows.hpp).
bool asked_by_frame(WebKitNavigationAction* action, const std::string& top) {
  SoupMessageHeaders* headers =
      webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action));
  if (headers == nullptr) return false;
  const char* referrer = soup_message_headers_get_one(headers, "Referer");
  if (referrer == nullptr || top.empty()) return false;
  return referrer != top && referrer != origin_of(top);
}

std::string target_of(WebKitNavigationAction* action) {
  return text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
}

NewWindowRequest::Source source_of(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NewWindowRequest::Source::link;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
      return NewWindowRequest::Source::script;
    default:
      return NewWindowRequest::Source::unknown;
  }
}

// Popups are numbered through the run, so that no label is used twice.
int popup_counter = 0;

// What a user action landed on: the element of the top-level document under
// the pointer, or the one with the focus for a key. Read in the program's
// own script world, whose DOM functions the page cannot replace.
constexpr const char* element_world = "kestor-user-action";

struct ActionPlace {
  std::shared_ptr<PopupFamily> family;
  std::uint64_t action = 0;
};

void on_action_place(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ActionPlace> place(static_cast<ActionPlace*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string name;
  if (value != nullptr) {
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      name = text_or_empty(text);
      g_free(text);
    }
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  place->family->action_went_to(place->action, Policy::asker_of_element(name));
}

gboolean on_user_input(GtkWidget* widget, GdkEvent* event, gpointer data) {
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_KEY_PRESS) return FALSE;
  const auto& family = *static_cast<std::shared_ptr<PopupFamily>*>(data);
  const auto action = family->user_action();
  auto* view = WEBKIT_WEB_VIEW(widget);
  std::string script;
  if (event->type == GDK_BUTTON_PRESS) {
    const double zoom =
        webkit_web_view_get_zoom_level(view) > 0 ? webkit_web_view_get_zoom_level(view) : 1.0;
    char point[64];
    std::snprintf(point, sizeof point, "%.1f, %.1f", event->button.x / zoom,
                  event->button.y / zoom);
    script = std::string("(() => { const e = document.elementFromPoint(") + point +
             "); return e === null ? 'html' : e.localName; })()";
  } else {
    script =
        "(() => { const e = document.activeElement; return e === null ? 'html' : e.localName; })()";
  }
  // Sent before the engine passes the event on to the page, so the answer
  // is in before the page can ask for a window on it.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, element_world, nullptr, nullptr,
                                      on_action_place, new ActionPlace{family, action});
  return FALSE;
}

void forget_family(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<PopupFamily>*>(data);
}

// A secondary window for a script's popup: the page its opener writes
// into, under a label of its own ("popup-1", ...), so that the permission
// table gives it no grants; its page has no bridge of its own anyway (see
// bridge.js). It is owned by its opener's window and goes with it; the
// page's window.close() closes it. It shows only what its opener writes: a
// load of another document into it is refused, and a link clicked in it is
// a request for a new window. It shows once its document's origin has been
// read and found to be the panel's; its title names the site of its
// document whenever that is not the panel's.
class PopupWindow final : public WebViewWindow {
 public:
  PopupWindow(Backend& backend, LoopHandler& handler, std::shared_ptr<PopupFamily> family,
              int depth, std::string panel_url)
      : m_label(Policy::label(++popup_counter)),
        m_backend(backend),
        m_handler(handler),
        m_new_windows(backend, handler, family, depth, panel_url),
        m_family(std::move(family)),
        m_panel_url(std::move(panel_url)) {}

  // The web view, related to `opener`'s, in a window owned by `owner`.
  WebKitWebView* build(WebKitWebView* opener, GtkWindow* owner);

  std::string_view label() const override { return m_label; }
  std::string url() const override { return m_committed_url; }
  // A popup shows what its opener writes; the shell loads nothing into it.
  void load_url(std::string) override {}

 private:
  static void on_ready_to_show(WebKitWebView* view, gpointer data);
  static void on_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    self->destroy();
  }
  static void on_title(WebKitWebView*, GParamSpec*, gpointer data) {
    static_cast<PopupWindow*>(data)->show_title();
  }
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    self->m_committed_url = text_or_empty(webkit_web_view_get_uri(view));
    guarded([&] { self->m_backend.registry().page_committed(*self, self->m_committed_url); });
    // Another document: another site may have put it there (a page that
    // finds the popup by its name). Until it is read, it counts as no
    // site's.
    if (self->m_shown) {
      self->set_content_origin({});
      self->read_origin();
    }
  }
  void show_title() {
    if (m_window == nullptr || m_webview == nullptr) return;
    const char* title = webkit_web_view_get_title(m_webview);
    const auto text = Policy::title(title != nullptr ? title : "", m_content_origin, m_panel_url);
    gtk_window_set_title(GTK_WINDOW(m_window), text.c_str());
  }
  void set_content_origin(std::string origin) {
    m_content_origin = origin;
    m_new_windows.set_content_origin(std::move(origin));
    show_title();
  }
  // Reads the origin of the popup's document; the first time, it shows the
  // popup when that is the panel's and closes it otherwise.
  void read_origin();
  static void on_origin_read(GObject* view, GAsyncResult* result, gpointer data);
  void show_popup();
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    return guarded(
        [&] { return self->m_new_windows.create(*self, view, action, GTK_WINDOW(self->m_window)); },
        static_cast<GtkWidget*>(nullptr));
  }
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    return guarded([&]() -> gboolean { return !self->m_backend.registry().close_requested(*self); },
                   gboolean{FALSE});
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    self->m_webview = nullptr;
    self->m_window = nullptr;
    *self->m_alive = nullptr;
    self->m_family->closed();
    guarded([&] {
      if (const auto code = self->m_backend.registry().remove(*self)) self->m_backend.quit(*code);
    });
    // Freed once the loop is back in control, as the main window is.
    g_idle_add(
        [](gpointer data) -> gboolean {
          delete static_cast<PopupWindow*>(data);
          return G_SOURCE_REMOVE;
        },
        self);
  }

  std::string m_label;
  Backend& m_backend;
  LoopHandler& m_handler;
  NewWindows m_new_windows;
  std::shared_ptr<PopupFamily> m_family;
  std::string m_panel_url;
  std::string m_committed_url = "about:blank";
  // Its page's downloads, asked for in the save dialog as the opener's are.
  std::unique_ptr<DownloadBar> m_downloads;
  // Read from the page's document; empty until then.
  std::string m_content_origin;
  bool m_shown = false;
  // This window while it is there, for the replies of the engine that may
  // come after it is gone.
  std::shared_ptr<PopupWindow*> m_alive = std::make_shared<PopupWindow*>(this);
};

WebKitWebView* PopupWindow::build(WebKitWebView* opener, GtkWindow* owner) {
  // A content manager of its own, empty: the popup's page gets none of the
  // opener's scripts or channels through it. (WebKit runs the opener's
  // scripts in a popup's first document all the same; the bridge does not
  // set itself up in a document that begins blank.)
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Related: the same process and session as the opener, which scripts it.
  m_webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                           "user-content-manager", content, "settings",
                                           webkit_web_view_get_settings(opener), nullptr));
  g_object_unref(content);  // the web view holds it

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_title(window, std::string(Policy::default_title).c_str());
  gtk_window_set_transient_for(window, owner);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_default_size(window, static_cast<int>(Policy::default_width),
                              static_cast<int>(Policy::default_height));
  if (GList* icons = gtk_window_get_icon_list(owner)) {
    gtk_window_set_icon_list(window, icons);
    g_list_free(icons);
  }
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  m_menu_slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), m_menu_slot, FALSE, FALSE, 0);
  const auto* opener_downloads = DownloadBar::of(opener);
  m_downloads = std::make_unique<DownloadBar>(
      window, m_webview, opener_downloads != nullptr ? opener_downloads->panel_url() : "",
      DownloadBar::Hooks{.folder = [this] { return m_handler.download_folder(*this); },
                         .ended =
                             [this](const DownloadOutcome& outcome) {
                               m_handler.on_download_ended(*this, outcome);
                             },
                         .shown = [this] { return m_committed_url; }});
  gtk_box_pack_start(GTK_BOX(column), m_downloads->widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(m_webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(m_window), column);

  g_signal_connect(m_webview, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
  g_signal_connect(m_webview, "close", G_CALLBACK(on_close), this);
  g_signal_connect(m_webview, "notify::title", G_CALLBACK(on_title), this);
  g_signal_connect(m_webview, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_webview, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_webview, "create", G_CALLBACK(on_create), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
  m_new_windows.watch_input(m_webview);
  m_backend.registry().add(*this);
  return m_webview;
}

void PopupWindow::read_origin() {
  if (m_webview == nullptr) return;
  webkit_web_view_evaluate_javascript(m_webview, "window.origin", -1, origin_world, nullptr,
                                      nullptr, on_origin_read,
                                      new std::shared_ptr<PopupWindow*>(m_alive));
}

void PopupWindow::on_origin_read(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<PopupWindow*>> alive(
      static_cast<std::shared_ptr<PopupWindow*>*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string origin;
  if (value != nullptr) {
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      origin = text_or_empty(text);
      g_free(text);
    }
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  PopupWindow* self = **alive;
  if (self == nullptr) return;
  guarded([&] {
    if (self->m_shown) {
      self->set_content_origin(std::move(origin));
      return;
    }
    if (const auto reason = Policy::content_refusal(origin, self->m_panel_url)) {
      refuse_popup(self->m_label, *reason);
      gtk_widget_destroy(self->m_window);
      return;
    }
    self->set_content_origin(std::move(origin));
    self->show_popup();
  });
}

// The page's window features, as far as they suit a window of the
// desktop: its size, kept within the screen's work area, and whether it
// may be resized. Its position (the window opens over its opener), bars
// and full screen are the page's wishes, not the user's.
void PopupWindow::on_ready_to_show(WebKitWebView*, gpointer data) {
  static_cast<PopupWindow*>(data)->read_origin();
}

void PopupWindow::show_popup() {
  GtkWindow* window = GTK_WINDOW(m_window);
  WebKitWindowProperties* features = webkit_web_view_get_window_properties(m_webview);
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(features, &asked);
  Policy::Size work_area;
  if (GtkWindow* owner = gtk_window_get_transient_for(window)) {
    if (const auto monitor = window_monitor(owner)) {
      const double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
      work_area = {static_cast<std::uint32_t>(monitor->work_area.size.width / scale),
                   static_cast<std::uint32_t>(monitor->work_area.size.height / scale)};
    }
  }
  const auto side = [](int pixels) {
    return pixels > 0 ? std::optional(static_cast<std::uint32_t>(pixels)) : std::nullopt;
  };
  const auto size = Policy::size(side(asked.width), side(asked.height), work_area);
  gtk_window_set_default_size(window, static_cast<int>(size.width), static_cast<int>(size.height));
  gtk_window_set_resizable(window, webkit_window_properties_get_resizable(features));
  m_shown = true;
  gtk_widget_show_all(m_window);
  gtk_window_present(window);
}

gboolean PopupWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<PopupWindow*>(data);
  return guarded(
      [&]() -> gboolean {
        bool allowed = true;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          auto* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          self->m_downloads->navigation(action);
          allowed = !self->m_new_windows.modified_click(*self, action) &&
                    !self->m_new_windows.popup_link_click(*self, action);
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          auto* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          allowed = self->m_new_windows.new_window_action(*self, action);
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
          auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
          self->m_downloads->response(response);
          if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            const char* uri =
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            std::fprintf(stderr, "kestor: refused a navigation of window %s to %s: %s\n",
                         self->m_label.c_str(), uri != nullptr ? uri : "",
                         std::string(Policy::refusal).c_str());
            allowed = false;
          }
        }
        if (allowed) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      },
      gboolean{FALSE});
}

}  // namespace

NewWindows::NewWindows(Backend& backend, LoopHandler& handler, std::string panel_url)
    : NewWindows(backend, handler, std::make_shared<PopupFamily>(), 0, std::move(panel_url)) {}

NewWindows::NewWindows(Backend& backend, LoopHandler& handler, std::shared_ptr<PopupFamily> family,
                       int depth, std::string panel_url)
    : m_backend(backend),
      m_handler(handler),
      m_family(std::move(family)),
      m_depth(depth),
      m_panel_url(std::move(panel_url)) {}

void NewWindows::watch_input(WebKitWebView* view) {
  // Before the web view's own handlers: the action is counted before the
  // page hears of it.
  for (const char* signal : {"button-press-event", "key-press-event"})
    g_signal_connect_data(view, signal, G_CALLBACK(on_user_input),
                          new std::shared_ptr<PopupFamily>(m_family), forget_family,
                          GConnectFlags{});
}

NewWindowVerdict NewWindows::ask(Window& window, WebKitNavigationAction* action,
                                 NewWindowRequest::Source source, const char* frame_name) {
  NewWindowRequest request;
  request.target = target_of(action);
  request.source = source;
  request.from_frame = asked_by_frame(action, window.url());
  request.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  request.frame_name = text_or_empty(frame_name);
  const auto button = webkit_navigation_action_get_mouse_button(action);
  request.other_click = (button != 0 && button != GDK_BUTTON_PRIMARY) ||
                        (webkit_navigation_action_get_modifiers(action) &
                         (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  return m_handler.on_new_window(window, request);
}

bool NewWindows::new_window_action(Window& window, WebKitNavigationAction* action) {
  const auto verdict =
      ask(window, action, source_of(action), webkit_navigation_action_get_frame_name(action));
  m_popup_decided.reset();
  if (verdict != NewWindowVerdict::open_popup) return false;
  m_popup_decided = target_of(action);
  return true;
}

bool NewWindows::modified_click(Window& window, WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      webkit_navigation_action_get_mouse_button(action) != GDK_BUTTON_PRIMARY)
    return false;
  const auto modifiers = webkit_navigation_action_get_modifiers(action);
  if ((modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) == 0 ||
      (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0)
    return false;
  ask(window, action, NewWindowRequest::Source::link, nullptr);
  return true;
}

bool NewWindows::popup_link_click(Window& window, WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    return false;
  ask(window, action, NewWindowRequest::Source::link, nullptr);
  return true;
}

GtkWidget* NewWindows::create(Window& window, WebKitWebView* view, WebKitNavigationAction* action,
                              GtkWindow* owner) {
  // After a NEW_WINDOW_ACTION, the request has been decided already.
  const bool decided = std::exchange(m_popup_decided, std::nullopt) == target_of(action);
  if (!decided && ask(window, action, source_of(action), nullptr) != NewWindowVerdict::open_popup)
    return nullptr;
  Policy::Ask asked;
  asked.asker = m_family->action_asker();
  const auto panel = Policy::origin_of(m_panel_url);
  asked.on_panel = !panel.empty() &&
                   (m_depth == 0 ? Policy::origin_of(window.url()) : m_content_origin) == panel;
  asked.user_action =
      webkit_navigation_action_is_user_gesture(action) != FALSE && m_family->has_user_action();
  asked.depth = m_depth;
  asked.open = m_family->open();
  if (const auto reason = Policy::admission_refusal(asked)) {
    refuse_popup(window.label(), *reason);
    return nullptr;
  }
  m_family->opened();
  auto popup =
      std::make_unique<PopupWindow>(m_backend, m_handler, m_family, m_depth + 1, m_panel_url);
  WebKitWebView* created = popup->build(view, owner);
  // From here on the popup's widget owns it.
  popup.release();
  return GTK_WIDGET(created);
}

}  // namespace kestor::gtk
