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

// A popup whose page names no size gets this one, in the window's pixels;
// one that names a size gets at least the minimum.
constexpr int popup_default_width = 800;
constexpr int popup_default_height = 600;
constexpr int popup_min_width = 200;
constexpr int popup_min_height = 150;
// The title of a popup whose page has none.
constexpr const char* popup_default_title = "Kestor";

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

// A secondary window for a script's popup: the page its opener writes
// into, under a label of its own ("popup-1", ...), so that the permission
// table gives it no grants; its page has no bridge of its own anyway (see
// bridge.js). It is owned by its opener's window and goes with it; the
// page's window.close() closes it. It shows only what its opener writes: a
// load of another document into it is refused, and a link clicked in it is
// a request for a new window.
class PopupWindow final : public WebViewWindow {
 public:
  PopupWindow(Backend& backend, LoopHandler& handler)
      : m_label("popup-" + std::to_string(++popup_counter)),
        m_backend(backend),
        m_handler(handler),
        m_new_windows(backend, handler) {}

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
  static void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(self->m_window),
                         title != nullptr && *title != '\0' ? title : popup_default_title);
  }
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    self->m_committed_url = text_or_empty(webkit_web_view_get_uri(view));
    guarded([&] { self->m_backend.registry().page_committed(*self, self->m_committed_url); });
  }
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
  std::string m_committed_url = "about:blank";
  // Its page's downloads, asked for in the save dialog as the opener's are.
  std::unique_ptr<DownloadBar> m_downloads;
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
  gtk_window_set_title(window, popup_default_title);
  gtk_window_set_transient_for(window, owner);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_default_size(window, popup_default_width, popup_default_height);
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
  m_backend.registry().add(*this);
  return m_webview;
}

// The page's window features, as far as they suit a window of the
// desktop: its size, kept within the screen's work area, and whether it
// may be resized. Its position (the window opens over its opener), bars
// and full screen are the page's wishes, not the user's.
void PopupWindow::on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<PopupWindow*>(data);
  guarded([&] {
    GtkWindow* window = GTK_WINDOW(self->m_window);
    WebKitWindowProperties* features = webkit_web_view_get_window_properties(view);
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(features, &asked);
    int width = asked.width > 0 ? std::max(asked.width, popup_min_width) : popup_default_width;
    int height = asked.height > 0 ? std::max(asked.height, popup_min_height) : popup_default_height;
    if (GtkWindow* owner = gtk_window_get_transient_for(window)) {
      if (const auto monitor = window_monitor(owner)) {
        const double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
        width = std::min(width, static_cast<int>(monitor->work_area.size.width / scale));
        height = std::min(height, static_cast<int>(monitor->work_area.size.height / scale));
      }
    }
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_resizable(window, webkit_window_properties_get_resizable(features));
    gtk_widget_show_all(self->m_window);
    gtk_window_present(window);
  });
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
            std::fprintf(stderr,
                         "kestor: refused a navigation of window %s to %s: a popup shows only "
                         "what its opener writes into it\n",
                         self->m_label.c_str(), uri != nullptr ? uri : "");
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

NewWindows::NewWindows(Backend& backend, LoopHandler& handler)
    : m_backend(backend), m_handler(handler) {}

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
  auto popup = std::make_unique<PopupWindow>(m_backend, m_handler);
  WebKitWebView* created = popup->build(view, owner);
  // From here on the popup's widget owns it.
  popup.release();
  return GTK_WIDGET(created);
}

}  // namespace kestor::gtk
