// SPDX-License-Identifier: MIT
#include "shell/platform/posix/file_manager.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace kestor::desktop {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using BusPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

std::string error_text(const GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  text.append(" (os error ").append(std::to_string(error != nullptr ? error->code : 0)).append(")");
  return text;
}

Result<std::string> file_uri(const std::filesystem::path& path) {
  GError* raw = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &raw);
  ErrorPtr error(raw);
  if (uri == nullptr) return make_error(error_text(error.get()));
  std::string out = uri;
  g_free(uri);
  return out;
}

// Whether the failure means that no file-manager service is there to ask,
// as opposed to one that was asked and failed.
bool no_service(const GError* error) {
  if (error == nullptr || error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
      return true;
    default:
      // Activation of a service file that cannot start.
      return error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
             error->code <= G_DBUS_ERROR_SPAWN_FAILED;
  }
}

// Opens the folder itself with the default handler for folders.
Result<void> open_folder(const std::filesystem::path& folder) {
  auto uri = file_uri(folder);
  if (!uri) return uri.error();
  GError* raw = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!launched) return make_error(error_text(error.get()));
  return {};
}

}  // namespace

Result<void> open_with_default_handler(std::string_view uri) {
  // GIO launches the handler itself: no shell and no command line is built
  // from the address.
  GError* raw = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!launched) return make_error(error_text(error.get()));
  return {};
}

Result<void> show_items_in_file_manager(const std::filesystem::path& folder,
                                        const std::vector<std::filesystem::path>& items) {
  GError* raw = nullptr;
  BusPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!bus) return open_folder(folder);

  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& item : items) {
    auto uri = file_uri(item);
    if (!uri) {
      g_variant_builder_clear(&uris);
      return uri.error();
    }
    g_variant_builder_add(&uris, "s", uri->c_str());
  }
  // The default timeout: a file manager started by this very call may take
  // a while to answer.
  raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  error.reset(raw);
  if (reply) return {};
  if (no_service(error.get())) return open_folder(folder);
  g_dbus_error_strip_remote_error(error.get());
  return make_error(error_text(error.get()));
}

}  // namespace kestor::desktop
