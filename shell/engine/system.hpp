// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kestor {

// Operating-system services the program's logic needs, provided by the
// backend. Every member is safe to call from any thread.
class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // Opens an address with the desktop's default handler for it.
  virtual Result<void> open_url(std::string_view url) = 0;
  // Shows `items` selected in a file-manager window on `folder`.
  virtual Result<void> show_items(const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& items) = 0;
  // The per-user folder for application data that stays on this machine
  // (Local AppData on Windows, the XDG data home on Linux).
  virtual std::optional<std::filesystem::path> local_data_dir() const = 0;
  // The user's interface languages as language tags ("en-US"), most
  // preferred first.
  virtual std::vector<std::string> ui_languages() const = 0;
  // Decodes an image (PNG, ICO and the other formats the platform reads)
  // into 8-bit RGBA, rows top to bottom.
  struct DecodedImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  virtual Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const = 0;
  virtual Result<DecodedImage> decode_image_file(const std::filesystem::path& path) const = 0;

  // Fills `out` from the cryptographic random source.
  virtual Result<void> random_bytes(std::span<std::uint8_t> out) const = 0;

  // A file that only the user may read and write, such as a store of trust
  // decisions: its text, nothing when it does not exist, and an error when
  // it is not a regular file, belongs to someone else or is open to others.
  virtual Result<std::optional<std::string>> read_private_file(
      const std::filesystem::path& /*path*/) const {
    return make_error("private files are not supported on this platform");
  }
  // Replaces `path` whole with `text`, readable and writable by the user
  // alone; a reader sees the old text or the new, never a mix.
  virtual Result<void> write_private_file(const std::filesystem::path& /*path*/,
                                          std::string_view /*text*/) const {
    return make_error("private files are not supported on this platform");
  }
  // Makes `folder` (a profile folder, a cache folder) the user's alone, made
  // when missing: what it changed to get there, in words that follow the
  // folder's name ("was open to other users (mode 755)"), nothing when it
  // changed nothing; an error when it is a link, not a folder, or belongs
  // to someone else, and then nothing may be kept in it.
  virtual Result<std::optional<std::string>> make_private_folder(
      const std::filesystem::path& /*folder*/) const {
    return make_error("private folders are not supported on this platform");
  }
};

}  // namespace kestor
