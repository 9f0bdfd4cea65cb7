// SPDX-License-Identifier: MIT
#include "shell/gtk/desktop_notifications.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/held_exception.hpp"
#include "shell/gtk/present_window.hpp"

namespace kestor::gtk {
namespace {

// Passes a page's notifications to the session bus's notification service and carries clicks and
// closings both ways. show() records each admitted one in m_shown and sends Notify; notified()
// stores the id the service answers with, and on_signal() then matches the service's signals to
// records by that id. A closing by the page arrives in page_closed(), which matches by the
// WebKitNotification pointer instead. When the desktop or a failure ends a notification, its
// record leaves m_shown before WebKit is told, so the "closed" signal that follows finds nothing
// to do.
constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";

}  // namespace

// Held by m_shown and by the pending Notify call together, so the record still exists when the
// answer arrives, even if m_shown has dropped it.
struct DesktopNotifications::Shown {
  WebKitNotification* notification = nullptr;  // a reference of its own
  gulong closed_handler = 0;
  guint32 id = 0;          // the service's, once it answered
  bool withdrawn = false;  // closed by the page before that
  ~Shown() {
    if (notification == nullptr) return;
    // The engine may keep the notification alive longer than this record, so dropping the
    // reference alone would leave the handler connected.
    if (closed_handler != 0) g_signal_handler_disconnect(notification, closed_handler);
    g_object_unref(notification);
  }
};

DesktopNotifications::DesktopNotifications(std::string label, GtkWidget* window, Backend& backend)
    : m_label(std::move(label)),
      m_window(window),
      m_limits(m_label,
               [&backend](std::chrono::milliseconds delay, std::function<void()> task) {
                 backend.dispatch_after(delay, std::move(task));
               }),
      m_cancel(g_cancellable_new()) {}

DesktopNotifications::~DesktopNotifications() {
  // A Notify still in flight then completes with G_IO_ERROR_CANCELLED, and its callback returns on
  // that error before it uses the pointer to this object.
  g_cancellable_cancel(m_cancel);
  g_object_unref(m_cancel);
  if (m_connection != nullptr) {
    // The session connection is shared within the process and can outlive this object, while both
    // subscriptions carry `this` as their data.
    g_dbus_connection_signal_unsubscribe(m_connection, m_action_signal);
    g_dbus_connection_signal_unsubscribe(m_connection, m_closed_signal);
    g_object_unref(m_connection);
  }
}

// Connects on the first notification that needs it. A failure leaves m_connection null, so the
// next show() tries again.
bool DesktopNotifications::connect() {
  if (m_connection != nullptr) return true;
  GError* error = nullptr;
  m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (m_connection == nullptr) {
    std::fprintf(stderr,
                 "kestor: desktop notifications of window `%s` cannot be shown: no session bus "
                 "(%s)\n",
                 m_label.c_str(), error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return false;
  }
  const auto subscribe = [this](const char* member) {
    return g_dbus_connection_signal_subscribe(
        m_connection, service_name, service_interface, member, service_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
            GVariant* parameters, gpointer data) {
          guarded([&] { static_cast<DesktopNotifications*>(data)->on_signal(member, parameters); });
        },
        this, nullptr);
  };
  m_action_signal = subscribe("ActionInvoked");
  m_closed_signal = subscribe("NotificationClosed");
  return true;
}

void DesktopNotifications::show(WebKitNotification* notification) {
  // The limit is asked first: a notification that is over it never causes a bus connection.
  if (!m_limits.admit() || !connect()) {
    webkit_notification_close(notification);
    return;
  }
  const gchar* title = webkit_notification_get_title(notification);
  const gchar* body = webkit_notification_get_body(notification);
  const auto text = m_limits.cut(title != nullptr ? title : "", body != nullptr ? body : "");
  auto shown = std::make_shared<Shown>();
  shown->notification = WEBKIT_NOTIFICATION(g_object_ref(notification));
  // The page closes it (notification.close(), or its document goes).
  shown->closed_handler = g_signal_connect(
      notification, "closed", G_CALLBACK(+[](WebKitNotification* closed, gpointer data) {
        guarded([&] { static_cast<DesktopNotifications*>(data)->page_closed(closed); });
      }),
      this);
  // Recorded with id 0 before the call goes out, so that a page closing it in the meantime is
  // noticed by page_closed().
  m_shown.push_back(shown);

  const char* application = g_get_application_name();
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The array holds pairs, a key and then its label. "default" is the key for a click on the
  // notification itself.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Acknowledge");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (const char* entry = g_get_prgname())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(entry));
  struct Call {
    DesktopNotifications* self;
    std::shared_ptr<Shown> shown;
  };
  // The 0u asks for a new notification rather than the replacement of an earlier one, and the
  // final -1 leaves the expiry time to the service. g_variant_new consumes both builders, so
  // neither is cleared here.
  g_dbus_connection_call(
      m_connection, service_name, service_path, service_interface, "Notify",
      g_variant_new("(susssasa{sv}i)", application != nullptr ? application : "", 0u, "",
                    text.title.c_str(), text.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancel,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership at once, so the early return below frees the call as well.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the window has gone
        }
        guarded([&] { call->self->notified(call->shown, reply, error); });
        if (reply != nullptr) g_variant_unref(reply);
        g_clear_error(&error);
      },
      new Call{this, shown});
}

void DesktopNotifications::notified(const std::shared_ptr<Shown>& shown, GVariant* reply,
                                    GError* error) {
  const auto it = std::find(m_shown.begin(), m_shown.end(), shown);
  if (it == m_shown.end()) return;
  if (reply == nullptr) {
    std::fprintf(stderr, "kestor: a desktop notification of window `%s` could not be shown: %s\n",
                 m_label.c_str(), error != nullptr ? error->message : "no answer");
    // `shown` refers to the pointer inside the pending call, so the record can still be used after
    // it is erased here.
    m_shown.erase(it);
    webkit_notification_close(shown->notification);
    return;
  }
  g_variant_get(reply, "(u)", &shown->id);
  // The page closed it while the id was 0. If the service now answers 7, CloseNotification is sent
  // for 7 and the record goes.
  if (shown->withdrawn) {
    close_on_desktop(shown->id);
    m_shown.erase(it);
  }
}

std::shared_ptr<DesktopNotifications::Shown> DesktopNotifications::take(guint32 id) {
  // Records still waiting for an answer have id 0, so a signal carrying 0 must not match one of
  // them.
  const auto it = std::find_if(m_shown.begin(), m_shown.end(),
                               [id](const auto& shown) { return id != 0 && shown->id == id; });
  if (it == m_shown.end()) return nullptr;
  auto shown = *it;
  m_shown.erase(it);
  return shown;
}

void DesktopNotifications::on_signal(const gchar* member, GVariant* parameters) {
  const std::string_view name = member != nullptr ? member : "";
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto shown = take(id);
    // The id belongs to no record here: it may be another program's notification, or one already
    // taken.
    if (shown == nullptr) return;
    // The user's click: the page hears it, and the window comes forward.
    webkit_notification_clicked(shown->notification);
    present_at_users_request(GTK_WINDOW(m_window));
    close_on_desktop(id);
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    // Read only because the signature has it: expiry, dismissal and a closing by request all end
    // the same way for the page.
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // Taken first: its "closed" is then no longer the page's.
    if (auto shown = take(id)) webkit_notification_close(shown->notification);
  }
}

void DesktopNotifications::page_closed(WebKitNotification* notification) {
  const auto it = std::find_if(m_shown.begin(), m_shown.end(), [notification](const auto& shown) {
    return shown->notification == notification;
  });
  if (it == m_shown.end()) return;
  if ((*it)->id == 0) {
    // Still on its way: closed once the service names it.
    (*it)->withdrawn = true;
    return;
  }
  close_on_desktop((*it)->id);
  m_shown.erase(it);
}

void DesktopNotifications::close_on_desktop(guint32 id) {
  if (m_connection == nullptr) return;
  // No callback, as nothing depends on the answer, and no cancellable, so destroying this object
  // does not cancel the request.
  g_dbus_connection_call(m_connection, service_name, service_path, service_interface,
                         "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace kestor::gtk
