// SPDX-License-Identifier: MIT
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/engine/engine.hpp"
#include "shell/engine/notification_limits.hpp"

namespace kestor::gtk {

// A window's desktop notifications. The program shows the page's
// notifications itself, through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), so that their texts
// are cut and their rate is limited (NotificationLimits); the engine would
// hand each over whole, at any rate. A dropped one is closed for the page.
// A click on one on the desktop reaches the page's click listener and
// brings the window forward; one closed there reaches its close listener;
// one the page closes leaves the desktop. UI thread.
class DesktopNotifications {
 public:
  DesktopNotifications(std::string label, GtkWidget* window, Backend& backend);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // The page's notification, from the web view's show-notification.
  void show(WebKitNotification* notification);

 private:
  struct Shown;

  bool connect();
  void notified(const std::shared_ptr<Shown>& shown, GVariant* reply, GError* error);
  void on_signal(const gchar* member, GVariant* parameters);
  void page_closed(WebKitNotification* notification);
  void close_on_desktop(guint32 id);
  std::shared_ptr<Shown> take(guint32 id);

  std::string m_label;
  GtkWidget* m_window;
  NotificationLimits m_limits;
  GDBusConnection* m_connection = nullptr;
  GCancellable* m_cancel;
  guint m_action_signal = 0;
  guint m_closed_signal = 0;
  // Shown or on their way (id 0 until the service answers).
  std::vector<std::shared_ptr<Shown>> m_shown;
};

}  // namespace kestor::gtk
