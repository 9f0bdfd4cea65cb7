// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Pure parts of the Windows desktop services (opening addresses, the user's
// languages, image decoding), tested on every host.
namespace kestor::windows {

// The text of a failed shell execute: the system's message for the last
// error, then " (os error <code in decimal>)". Trailing line breaks of the
// message are dropped; "unknown error" stands in for a missing message.
std::string os_error_text(std::string_view message, std::uint32_t code);

// Whether a Windows path is a root and so has no parent folder: its prefix
// (a drive "C:", a share "\\server\share", a device "\\.\name", or one of
// the extended-length forms "\\?\C:", "\\?\UNC\server\share",
// "\\?\name") followed by separators only; or separators alone.
bool is_root(std::wstring_view path);

// The user's interface languages: the default one first, then the preferred
// ones in their order, each once (locale names compare without regard to
// ASCII case) and none empty.
std::vector<std::string> merge_ui_languages(std::string_view default_language,
                                            const std::vector<std::string>& preferred);

// The size an image's header declares for the picture that decoding shows
// (for an icon, its first entry), read from the first bytes of the data:
// PNG, GIF, BMP, ICO/CUR and JPEG. Nothing when the format is another one or
// the header lies beyond `head`. Lets the pixel limit be checked before a
// decoder is handed the data, whatever the decoder allocates up front.
struct DeclaredSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const DeclaredSize&) const = default;
};
std::optional<DeclaredSize> declared_image_size(std::span<const std::uint8_t> head);

}  // namespace kestor::windows
