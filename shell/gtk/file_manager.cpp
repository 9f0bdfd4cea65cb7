// SPDX-License-Identifier: MIT
#include "shell/gtk/file_manager.hpp"

#include <gio/gio.h>

#include <string>

namespace kestor::gtk {
namespace {

// Asks the desktop's file manager over D-Bus to reveal the items and, when no reply comes,
// launches the folder's URI. The bus call blocks the calling thread for up to five seconds. A bus
// failure is dropped, so the caller gets an error only when the launch fails too.
std::string gerror_text(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  text.append(" (os error ").append(std::to_string(error != nullptr ? error->code : 0)).append(")");
  return text;
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

Result<void> show_items_in_file_manager(const std::filesystem::path& folder,
                                        const std::vector<std::filesystem::path>& items) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& item : items) g_variant_builder_add(&uris, "s", file_uri(item).c_str());
    // Building the arguments also ends the builder: the outer variant takes over the array of
    // URIs.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
  }
  // GLib wants a null error at the start of a call, so whatever the bus attempt left is cleared
  // before the launch reuses the variable.
  g_clear_error(&error);

  // No file-manager service: open the folder itself.
  const auto uri = file_uri(folder);
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    auto text = gerror_text(error);
    g_clear_error(&error);
    return make_error(std::move(text));
  }
  return {};
}

}  // namespace kestor::gtk
