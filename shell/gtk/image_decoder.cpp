// SPDX-License-Identifier: MIT
#include "shell/gtk/image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace kestor::gtk {
namespace {

Result<SystemServices::DecodedImage> to_rgba(GdkPixbuf* pixbuf) {
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  if (with_alpha == nullptr) return make_error("the image could not be converted to RGBA");
  SystemServices::DecodedImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(with_alpha));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(with_alpha));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(with_alpha));
  const auto* pixels = gdk_pixbuf_read_pixels(with_alpha);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const auto* start = pixels + row * stride;
    image.rgba.insert(image.rgba.end(), start, start + std::size_t{image.width} * 4);
  }
  g_object_unref(with_alpha);
  return image;
}

std::string error_text(GError* error, std::string_view fallback) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  g_clear_error(&error);
  return text;
}

}  // namespace

Result<SystemServices::DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return make_error("the image data is empty");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    g_object_unref(loader);
    return make_error("invalid image data: " + error_text(error, "unknown format"));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf == nullptr) {
    g_object_unref(loader);
    return make_error("invalid image data: nothing decoded");
  }
  g_object_ref(pixbuf);
  g_object_unref(loader);
  return to_rgba(pixbuf);
}

Result<SystemServices::DecodedImage> decode_image_file(const std::filesystem::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr)
    return make_error("cannot read image " + path.string() + ": " + error_text(error, "unknown"));
  return to_rgba(pixbuf);
}

}  // namespace kestor::gtk
