// SPDX-License-Identifier: MIT
#include "shell/gtk/image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/engine/image.hpp"
#include "shell/engine/png_chunks.hpp"

namespace kestor::gtk {
namespace {

// Bytes go to the loader in pieces of this size, so that an image refused
// by its declared size stops being read at once.
constexpr std::size_t piece_size = 64 * 1024;

// Whether a Decoding checks the chunks of PNG data as it goes (data read
// piece by piece), or its caller checked them before (data in memory).
enum class ChunkCheck { as_read, done };

// One image being decoded by a GdkPixbuf loader. The declared size is
// checked against the limit as soon as the loader reads it (size-prepared),
// before it allocates anything for the pixels, and the rows the loader
// filled are counted, so that an image whose data ends early is refused
// rather than shown with made-up rows. The loader stops once it has the
// pixels, so the chunks of PNG data are checked apart (PngChunks), each
// piece before the loader gets it.
class Decoding {
 public:
  explicit Decoding(ChunkCheck check) : m_loader(gdk_pixbuf_loader_new()) {
    if (check == ChunkCheck::as_read) m_chunks.emplace();
    g_signal_connect(m_loader, "size-prepared", G_CALLBACK(on_size_prepared), this);
    g_signal_connect(m_loader, "area-updated", G_CALLBACK(on_area_updated), this);
  }
  ~Decoding() {
    if (!m_closed) gdk_pixbuf_loader_close(m_loader, nullptr);
    g_object_unref(m_loader);
  }
  Decoding(const Decoding&) = delete;
  Decoding& operator=(const Decoding&) = delete;

  // False when the image is refused; error() says why.
  bool write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && !m_refusal) {
      const auto piece = bytes.first(std::min(bytes.size(), piece_size));
      if (m_chunks) {
        m_chunks->feed(piece);
        if (m_chunks->fault()) {
          m_refusal = m_chunks->fault();
          return false;
        }
      }
      GError* error = nullptr;
      if (!gdk_pixbuf_loader_write(m_loader, piece.data(), piece.size(), &error)) {
        refuse(error, "the loader refused the data");
        return false;
      }
      bytes = bytes.subspan(piece.size());
    }
    return !m_refusal;
  }

  Result<SystemServices::DecodedImage> finish() {
    if (!m_refusal && m_chunks) m_refusal = m_chunks->verdict();
    if (!m_refusal) {
      GError* error = nullptr;
      m_closed = true;
      if (!gdk_pixbuf_loader_close(m_loader, &error)) refuse(error, "unknown format");
    }
    if (m_refusal) return make_error(*m_refusal);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(m_loader);
    if (pixbuf == nullptr) return make_error("nothing decoded");
    // Animations may draw their first frame over part of the picture only.
    const bool animated = m_format == "gif" || m_format == "ani";
    if (!animated && m_rows_filled < m_rows.size()) return make_error("the image is incomplete");
    return to_rgba(pixbuf);
  }

 private:
  static void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto& self = *static_cast<Decoding*>(data);
    if (auto* format = gdk_pixbuf_loader_get_format(loader)) {
      gchar* name = gdk_pixbuf_format_get_name(format);
      self.m_format = name != nullptr ? name : "";
      g_free(name);
    }
    if (auto refusal = image_size_refusal(static_cast<std::uint64_t>(std::max(width, 0)),
                                          static_cast<std::uint64_t>(std::max(height, 0)))) {
      self.m_refusal = std::move(refusal);
      // A size of zero makes the loader stop before it allocates the pixels.
      gdk_pixbuf_loader_set_size(loader, 0, 0);
      return;
    }
    self.m_rows.assign(static_cast<std::size_t>(std::max(height, 0)), false);
  }

  static void on_area_updated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) {
    auto& self = *static_cast<Decoding*>(data);
    const auto rows = static_cast<std::ptrdiff_t>(self.m_rows.size());
    const auto first = std::clamp<std::ptrdiff_t>(y, 0, rows);
    const auto last = std::clamp<std::ptrdiff_t>(std::ptrdiff_t{y} + height, first, rows);
    for (auto row = first; row < last; ++row) {
      if (!self.m_rows[static_cast<std::size_t>(row)]) {
        self.m_rows[static_cast<std::size_t>(row)] = true;
        ++self.m_rows_filled;
      }
    }
  }

  void refuse(GError* error, std::string_view fallback) {
    if (!m_refusal)
      m_refusal =
          error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
    g_clear_error(&error);
  }

  // One copy of the pixels: straight from the loader's buffer, which goes
  // with the loader.
  static Result<SystemServices::DecodedImage> to_rgba(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
      return make_error("the image could not be converted to RGBA");
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels != (alpha ? 4 : 3)) return make_error("the image could not be converted to RGBA");
    SystemServices::DecodedImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const auto* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    auto* out = image.rgba.data();
    for (std::uint32_t row = 0; row < image.height; ++row) {
      const auto* in = pixels + row * stride;
      if (alpha) {
        out = std::copy_n(in, std::size_t{image.width} * 4, out);
        continue;
      }
      for (std::uint32_t column = 0; column < image.width; ++column, in += 3) {
        out = std::copy_n(in, 3, out);
        *out++ = 0xff;
      }
    }
    return image;
  }

  GdkPixbufLoader* m_loader;
  std::optional<PngChunks> m_chunks;
  bool m_closed = false;
  std::string m_format;
  std::optional<std::string> m_refusal;
  std::vector<bool> m_rows;
  std::size_t m_rows_filled = 0;
};

}  // namespace

Result<SystemServices::DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return make_error("the image data is empty");
  if (auto refusal = PngChunks::check(bytes)) return make_error("invalid image data: " + *refusal);
  Decoding decoding(ChunkCheck::done);
  decoding.write(bytes);
  auto image = decoding.finish();
  if (!image) return make_error("invalid image data: " + image.error_text());
  return image;
}

Result<SystemServices::DecodedImage> decode_image_file(const std::filesystem::path& path) {
  const auto fail = [&](std::string_view why) {
    return make_error("cannot read image " + path.string() + ": " + std::string(why));
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("the file cannot be opened");
  Decoding decoding(ChunkCheck::as_read);
  std::array<char, piece_size> piece;
  bool written = true;
  while (written && file) {
    file.read(piece.data(), piece.size());
    const auto count = static_cast<std::size_t>(file.gcount());
    if (count == 0) break;
    written = decoding.write({reinterpret_cast<const std::uint8_t*>(piece.data()), count});
  }
  if (file.bad()) return fail("the file cannot be read");
  auto image = decoding.finish();
  if (!image) return fail(image.error_text());
  return image;
}

}  // namespace kestor::gtk
