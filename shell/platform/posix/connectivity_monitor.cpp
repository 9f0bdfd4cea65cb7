// SPDX-License-Identifier: MIT
#include "shell/platform/posix/connectivity_monitor.hpp"

#include <gio/gio.h>

#include <utility>

namespace kestor::desktop {
namespace {

// A network manager reports a change as a burst of route and address
// updates; one retry for the lot is enough.
constexpr guint settle_ms = 300;

// Calls `m_regained` when the network reports itself available or the machine wakes up. Both hints
// go through soon(), which merges them. The GLib callbacks hold a plain `this`, so the destructor
// has to undo each registration.
class GioConnectivityMonitor final : public ConnectivityMonitor {
 public:
  explicit GioConnectivityMonitor(std::function<void()> regained)
      : m_regained(std::move(regained)), m_cancel(g_cancellable_new()) {
    // The default monitor is borrowed, so a reference is taken for the destructor to release.
    m_network = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
    m_network_handler =
        g_signal_connect(m_network, "network-changed", G_CALLBACK(on_network_changed), this);
    // Completes later from the main loop; `m_system_bus` stays null until then.
    g_bus_get(G_BUS_TYPE_SYSTEM, m_cancel, on_system_bus, this);
  }

  ~GioConnectivityMonitor() override {
    // If the bus is still awaited, its callback runs after this object is gone; cancelling makes
    // it get an error and return before using `data`.
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    g_signal_handler_disconnect(m_network, m_network_handler);
    g_object_unref(m_network);
    if (m_system_bus != nullptr) {
      g_dbus_connection_signal_unsubscribe(m_system_bus, m_sleep_subscription);
      g_object_unref(m_system_bus);
    }
    if (m_settle != 0) g_source_remove(m_settle);
  }

 private:
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    // Losing the network is ignored. The previous state isn't compared, so a change between two
    // available networks counts too.
    if (available) static_cast<GioConnectivityMonitor*>(data)->soon();
  }

  static void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
      // Cancelled (the monitor is gone) or no system bus: no resume news.
      g_clear_error(&error);
      return;
    }
    auto* self = static_cast<GioConnectivityMonitor*>(data);
    // The finish call handed over a reference, which the destructor drops after unsubscribing.
    self->m_system_bus = bus;
    self->m_sleep_subscription = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, self,
        nullptr);
  }

  // PrepareForSleep(true) comes before the sleep, (false) after the wake-up.
  static void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer data) {
    // Starts as TRUE so that a signal with unexpected parameters triggers nothing.
    gboolean going_to_sleep = TRUE;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
      g_variant_get(parameters, "(b)", &going_to_sleep);
    if (!going_to_sleep) static_cast<GioConnectivityMonitor*>(data)->soon();
  }

  void soon() {
    // A running timer is not restarted: hints at 0, 100 and 250 ms give one call at about 300 ms,
    // and constant updates cannot postpone it.
    if (m_settle != 0) return;
    m_settle = g_timeout_add(settle_ms, on_settled, this);
  }

  static gboolean on_settled(gpointer data) {
    auto* self = static_cast<GioConnectivityMonitor*>(data);
    // Cleared before the callback, so a hint from then on starts a new timer and the destructor
    // won't remove this finished source.
    self->m_settle = 0;
    self->m_regained();
    return G_SOURCE_REMOVE;
  }

  std::function<void()> m_regained;
  GCancellable* m_cancel;
  GNetworkMonitor* m_network = nullptr;
  gulong m_network_handler = 0;
  GDBusConnection* m_system_bus = nullptr;
  guint m_sleep_subscription = 0;
  guint m_settle = 0;
};

}  // namespace

std::unique_ptr<ConnectivityMonitor> watch_connectivity(std::function<void()> regained) {
  return std::make_unique<GioConnectivityMonitor>(std::move(regained));
}

}  // namespace kestor::desktop
