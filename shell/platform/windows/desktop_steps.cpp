// SPDX-License-Identifier: MIT
#include "shell/platform/windows/desktop_steps.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kestor::windows {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// Reads `length` bytes from `at` on, most significant first: 00 00 01 40 gives 320. Nothing is
// bounds-checked here, so callers test the data's size first. `length` may be at most 4, or the
// leading bytes are shifted out of the result.
std::uint32_t big_endian(Bytes data, std::size_t at, std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) value = (value << 8) | data[at + i];
  return value;
}

std::uint32_t little_endian(Bytes data, std::size_t at, std::size_t length) {
  std::uint32_t value = 0;
  // Walks from the last byte back, so 40 01 gives 320 as well. The index is one past the byte it
  // reads, because an unsigned counter could not go below 0 to end the loop.
  for (std::size_t i = length; i > 0; --i) value = (value << 8) | data[at + i - 1];
  return value;
}

// A signed 32-bit field: bitmaps store a top-down picture with a negative
// height.
std::uint64_t magnitude(std::uint32_t field) {
  // Widened before it is negated, since -2147483648 has no positive counterpart in 32 bits. A
  // stored 0xffffffc0 is -64 and gives 64.
  const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(field));
  return static_cast<std::uint64_t>(value < 0 ? -value : value);
}

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::optional<DeclaredSize> png_size(Bytes data) {
  // The signature, then the IHDR chunk: length, type, width, height.
  if (!starts_with(data, png_signature) || data.size() < 24) return std::nullopt;
  // The signature takes 8 bytes, the chunk's length and type 4 each, so the width is at 16 and the
  // height at 20. That is why 24 bytes are enough.
  return DeclaredSize{big_endian(data, 16, 4), big_endian(data, 20, 4)};
}

std::optional<DeclaredSize> gif_size(Bytes data) {
  // Only the letters shared by the format's versions are compared. The three version digits after
  // them are skipped, which puts the width at 6.
  constexpr std::array<std::uint8_t, 3> signature = {'G', 'I', 'F'};
  if (!starts_with(data, signature) || data.size() < 10) return std::nullopt;
  return DeclaredSize{little_endian(data, 6, 2), little_endian(data, 8, 2)};
}

// A device-independent bitmap's header (without the file header), as icons
// hold them. `halve` for icons, whose height covers the picture and its mask.
std::optional<DeclaredSize> dib_size(Bytes data, bool halve) {
  if (data.size() < 12) return std::nullopt;
  // The first field is the header's own length and decides the layout: 12 means two unsigned
  // 16-bit sides, 16 or more means two signed 32-bit ones. Other lengths are refused. Both layouts
  // fit in the 12 bytes checked above.
  const auto header = little_endian(data, 0, 4);
  if (header == 12) {
    const DeclaredSize size{little_endian(data, 4, 2), little_endian(data, 6, 2)};
    return halve ? DeclaredSize{size.width, size.height / 2} : size;
  }
  if (header < 16) return std::nullopt;
  const DeclaredSize size{magnitude(little_endian(data, 4, 4)),
                          magnitude(little_endian(data, 8, 4))};
  return halve ? DeclaredSize{size.width, size.height / 2} : size;
}

std::optional<DeclaredSize> bmp_size(Bytes data) {
  constexpr std::array<std::uint8_t, 2> signature = {'B', 'M'};
  if (!starts_with(data, signature) || data.size() < 14) return std::nullopt;
  return dib_size(data.subspan(14), false);
}

std::optional<DeclaredSize> icon_size(Bytes data) {
  // Reserved 0, type 1 (icon) or 2 (cursor), a count, then 16-byte entries.
  if (data.size() < 22 || little_endian(data, 0, 2) != 0) return std::nullopt;
  const auto type = little_endian(data, 2, 2);
  if ((type != 1 && type != 2) || little_endian(data, 4, 2) == 0) return std::nullopt;
  // A byte of 0 in the directory means 256.
  const auto entry = data.subspan(6, 16);
  DeclaredSize size{entry[0] == 0 ? 256u : entry[0], entry[1] == 0 ? 256u : entry[1]};
  // The picture itself may declare another size, and decoders go by it.
  const std::size_t offset = little_endian(entry, 12, 4);
  if (offset < data.size()) {
    const auto picture = data.subspan(offset);
    if (starts_with(picture, png_signature)) {
      // A PNG's own size replaces the entry's, which has one byte a side and cannot state more
      // than 256.
      if (auto inner = png_size(picture)) size = *inner;
    } else if (auto inner = dib_size(picture, true)) {
      // Each side takes the larger of the two claims, so a small entry cannot hide a large bitmap
      // from the pixel limit. An entry of 16 by 16 over a bitmap header of 512 by 1024 gives 512
      // by 512, the height having been halved.
      size.width = std::max(size.width, inner->width);
      size.height = std::max(size.height, inner->height);
    }
  }
  return size;
}

std::optional<DeclaredSize> jpeg_size(Bytes data) {
  if (data.size() < 4 || data[0] != 0xff || data[1] != 0xd8) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= data.size()) {
    // Each segment must be followed directly by the next marker. Anything else means the lengths
    // did not add up, and the walk gives up rather than search for a marker.
    if (data[at] != 0xff) return std::nullopt;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    // Markers without a length: restart markers, TEM.
    if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::size_t length = big_endian(data, at + 2, 2);
    if (length < 2) return std::nullopt;
    // Start of frame, every kind but the DHT, JPG and DAC markers among them.
    const bool frame =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      // Length, precision, height, width.
      if (at + 9 > data.size()) return std::nullopt;
      return DeclaredSize{big_endian(data, at + 7, 2), big_endian(data, at + 5, 2)};
    }
    if (marker == 0xda || marker == 0xd9) return std::nullopt;  // scan data or end, no frame
    // The length counts its own two bytes but not the marker's two. FF E0 00 10 at position 2
    // therefore leads to 2 + 2 + 16 = 20.
    at += 2 + length;
  }
  return std::nullopt;
}

std::string_view without_line_breaks(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Comparing with both ends given makes texts of different lengths unequal, so "en" does not match
// "en-US".
bool same_language(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_separator(wchar_t c, bool verbatim) {
  return c == L'\\' || (!verbatim && c == L'/');
}

// The length of the first component of `path` that ends at a separator.
std::size_t component(std::wstring_view path, bool verbatim) {
  std::size_t length = 0;
  while (length < path.size() && !is_separator(path[length], verbatim)) ++length;
  return length;
}

bool is_drive(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z'));
}

// The length of the path's prefix; `verbatim` is set for the extended-length
// forms, in which only a backslash separates.
std::size_t prefix_length(std::wstring_view path, bool& verbatim) {
  verbatim = false;
  // Measures "server\share" without the separator after it: "server\share\x" gives 6 + 1 + 5 = 12.
  // Without a separator the whole text counts as the server.
  const auto server_and_share = [](std::wstring_view rest, bool verbatim) {
    const std::size_t server = component(rest, verbatim);
    if (server == rest.size()) return server;
    return server + 1 + component(rest.substr(server + 1), verbatim);
  };
  // Has to come before the test for two separators, which would take the "?" for a server's name.
  if (path.starts_with(L"\\\\?\\")) {
    verbatim = true;
    const auto rest = path.substr(4);
    if (rest.starts_with(L"UNC\\")) return 8 + server_and_share(rest.substr(4), true);
    if (is_drive(rest)) return 6;
    return 4 + component(rest, true);
  }
  if (path.size() >= 2 && is_separator(path[0], false) && is_separator(path[1], false)) {
    const auto rest = path.substr(2);
    if (rest.size() >= 2 && rest[0] == L'.' && is_separator(rest[1], false))
      return 4 + component(rest.substr(2), false);
    return 2 + server_and_share(rest, false);
  }
  return is_drive(path) ? 2 : 0;
}

}  // namespace

bool is_root(std::wstring_view path) {
  bool verbatim = false;
  const auto rest = path.substr(prefix_length(path, verbatim));
  if (rest.empty() && path.empty()) return false;
  // What follows the prefix decides: "C:\" leaves "\" and is a root, "C:\a" leaves "\a" and is
  // not. A bare "C:" leaves nothing and passes, as all_of holds for an empty range; that is also
  // why the empty path is turned away above.
  return std::all_of(rest.begin(), rest.end(),
                     [&](wchar_t c) { return is_separator(c, verbatim); });
}

std::string os_error_text(std::string_view message, std::uint32_t code) {
  message = without_line_breaks(message);
  std::string text = message.empty() ? "unknown error" : std::string(message);
  return text + " (os error " + std::to_string(code) + ")";
}

std::vector<std::string> merge_ui_languages(std::string_view default_language,
                                            const std::vector<std::string>& preferred) {
  std::vector<std::string> languages;
  // The first spelling stays: "en-US" followed by "en-us" and "de-DE" gives "en-US", "de-DE". The
  // search is linear, which suits a handful of languages.
  const auto add = [&](std::string_view language) {
    if (language.empty()) return;
    for (const auto& known : languages)
      if (same_language(known, language)) return;
    languages.emplace_back(language);
  };
  add(default_language);
  for (const auto& language : preferred) add(language);
  return languages;
}

std::optional<DeclaredSize> declared_image_size(std::span<const std::uint8_t> head) {
  // The first byte differs between the five formats, so at most one reader gets past its signature
  // and their order does not affect the result.
  for (const auto reader : {&png_size, &gif_size, &bmp_size, &icon_size, &jpeg_size}) {
    if (auto size = reader(head)) return size;
  }
  return std::nullopt;
}

}  // namespace kestor::windows
