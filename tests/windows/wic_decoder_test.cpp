// SPDX-License-Identifier: MIT
// WIC image decoding under wine, on small images the test writes itself.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "access/reveal_paths.hpp"
#include "shell/engine/system.hpp"
#include "shell/platform/windows/windows_system.hpp"

namespace kestor::windows {
namespace {

using ByteList = std::vector<std::uint8_t>;

// Appends the low `bytes` bytes of `value`, most significant first when `big`. put(out, 0x0102, 2,
// true) adds 01 02, and with false it adds 02 01. `bytes` must not exceed 4, since shifting a
// 32-bit value by 32 or more is undefined.
void put(ByteList& out, std::uint32_t value, int bytes, bool big) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

std::uint32_t crc32(const ByteList& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (const auto byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A PNG chunk's length counts the data alone, while its CRC covers type and data. That is why the
// two are joined in `typed` before the checksum is taken. With empty data the chunk is still 12
// bytes: length, type and CRC.
void put_chunk(ByteList& out, std::string_view type, const ByteList& data) {
  put(out, static_cast<std::uint32_t>(data.size()), 4, true);
  ByteList typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put(out, crc32(typed), 4, true);
}

// `raw` as a zlib stream of stored (uncompressed) blocks.
ByteList zlib_stored(const ByteList& raw) {
  ByteList out = {0x78, 0x01};
  std::size_t at = 0;
  // The body runs at least once, so empty input still gets the final block that a deflate stream
  // must end with.
  do {
    // A stored block has a 16-bit length, so longer input is split: 70000 bytes become blocks of
    // 65535 and 4465.
    const std::size_t length = std::min<std::size_t>(raw.size() - at, 0xffff);
    // Bit 0 marks the last block; the zero bits above it select the stored type and pad to a whole
    // byte.
    out.push_back(at + length == raw.size() ? 1 : 0);
    put(out, static_cast<std::uint32_t>(length), 2, false);
    put(out, static_cast<std::uint32_t>(~length & 0xffff), 2, false);
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes. It is written big-endian, unlike the block lengths above.
  std::uint32_t a = 1, b = 0;
  for (const auto byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put(out, (b << 16) | a, 4, true);
  return out;
}

// An 8-bit RGBA PNG of `rgba` (rows top to bottom).
ByteList png(std::uint32_t width, std::uint32_t height, const ByteList& rgba) {
  ByteList out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ByteList header;
  put(header, width, 4, true);
  put(header, height, 4, true);
  // 8 bits per channel, colour type 6 (RGBA), then the standard compression and filter methods and
  // no interlacing.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", header);
  ByteList raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    // `rgba` must hold width * height * 4 bytes; nothing here checks it. With the filter byte, a
    // row of a 2-pixel-wide picture takes 9 bytes in `raw`.
    const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y * width * 4);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width * 4));
  }
  put_chunk(out, "IDAT", zlib_stored(raw));
  put_chunk(out, "IEND", {});
  return out;
}

// An icon whose one entry (`width` x `height` in the directory) is
// `picture`.
ByteList icon_of(std::uint8_t width, std::uint8_t height, const ByteList& picture) {
  ByteList out = {0, 0, 1, 0, 1, 0, width, height, 0, 0, 1, 0, 32, 0};
  put(out, static_cast<std::uint32_t>(picture.size()), 4, false);
  // The picture's offset: a 6-byte header and one 16-byte directory entry come before it.
  put(out, 22, 4, false);
  out.insert(out.end(), picture.begin(), picture.end());
  return out;
}

// An icon of one 32-bit bitmap: rows stored bottom to top, blue first, then
// an all-clear mask.
ByteList icon(std::uint32_t width, std::uint32_t height, const ByteList& rgba) {
  ByteList picture;
  put(picture, 40, 4, false);
  put(picture, width, 4, false);
  put(picture, height * 2, 4, false);  // picture and mask
  put(picture, 1, 2, false);
  put(picture, 32, 2, false);
  // Only 16 bytes of the 40-byte bitmap header are written so far; the remaining fields are zero.
  picture.resize(40, 0);
  // The decrement sits in the condition because `y` is unsigned: the body sees height - 1 down to
  // 0, and a height of 0 skips it.
  for (std::uint32_t y = height; y-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = &rgba[(y * width + x) * 4];
      picture.insert(picture.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  // The mask has one bit per pixel, with rows padded to 32 bits: a width of 2 takes 4 bytes, a
  // width of 33 takes 8.
  const std::uint32_t mask_row = ((width + 31) / 32) * 4;
  picture.resize(picture.size() + mask_row * height, 0);
  return icon_of(static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), picture);
}

// A PNG whose header declares `width` x `height` over the data of a 1 x 1
// picture.
ByteList declaring(std::uint32_t width, std::uint32_t height) {
  auto bytes = png(1, 1, {1, 2, 3, 4});
  for (int i = 0; i < 4; ++i) {
    // The width starts at byte 16, after the 8-byte signature and the IHDR chunk's length and
    // type; the height follows at 20.
    bytes[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    bytes[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  return bytes;
}

// A whole PNG of `rgba` whose IDAT chunk's length field says 0x7FFFFFFF:
// every pixel is there, the decoder has them before it would miss the rest.
ByteList lying_length(std::uint32_t width, std::uint32_t height, const ByteList& rgba) {
  auto bytes = png(width, height, rgba);
  // IHDR takes 25 bytes: length 4, type 4, data 13, CRC 4. IDAT's length field is therefore at
  // byte 33. A chunk's CRC does not cover its length, so the checksum still matches.
  const std::size_t idat = 8 + 25;  // after the signature and IHDR
  for (int i = 0; i < 4; ++i) bytes[idat + static_cast<std::size_t>(i)] = i == 0 ? 0x7f : 0xff;
  return bytes;
}

// Four pixels whose alpha would show any premultiplying.
const ByteList pixels = {200, 100, 50, 128, 0,   255, 0,   255,  //
                         10,  20,  30, 40,  255, 255, 255, 255};

std::string huge_text(std::uint32_t width, std::uint32_t height) {
  return "a " + std::to_string(width) + "x" + std::to_string(height) +
         " image is larger than the limit of 16777216 pixels (4096x4096)";
}

// Both containers carry the same pixels, so one expected array checks the PNG path as well as the
// icon's bottom-up, blue-first rows.
TEST(WicDecoder, DecodesPngAndIconToStraightRgbaTopToBottom) {
  const auto system = make_system_services();
  for (const auto& [what, bytes] :
       {std::pair{"png", png(2, 2, pixels)}, std::pair{"icon", icon(2, 2, pixels)}}) {
    const auto image = system->decode_image(bytes);
    ASSERT_TRUE(image.ok()) << what << ": " << image.error_text();
    EXPECT_EQ(image->width, 2u) << what;
    EXPECT_EQ(image->height, 2u) << what;
    // Compared byte for byte: a premultiplied first pixel would have a red of about 100 (200 * 128
    // / 255) instead of 200.
    EXPECT_EQ(image->rgba, pixels) << what;
  }
}

TEST(WicDecoder, RefusesHugeTruncatedAndForeignData) {
  auto cut = png(64, 64, ByteList(64 * 64 * 4, 0x7f));
  // Half the file ends inside the IDAT data, so part of the pixels is missing.
  cut.resize(cut.size() / 2);
  auto without_end = png(2, 2, pixels);
  // Removes exactly the IEND chunk, 12 bytes without data. Every pixel is still there, yet the
  // image must count as incomplete.
  without_end.resize(without_end.size() - 12);
  struct Case {
    const char* what;
    ByteList bytes;
    std::string error;
  };
  // 65537 x 65537 is 4295098369 pixels, which wraps to 131073 in 32 bits and would pass the limit.
  // The icon's directory says 16 x 16, so its refusal has to come from the 100000 x 200 of the PNG
  // inside, 20000000 pixels.
  const Case cases[] = {
      {"empty", {}, "the image data is empty"},
      {"huge png", declaring(65537, 65537), "invalid image data: " + huge_text(65537, 65537)},
      {"icon holding a huge png", icon_of(16, 16, declaring(100000, 200)),
       "invalid image data: " + huge_text(100000, 200)},
      {"truncated png", cut, "invalid image data: the image is incomplete"},
      {"whole 100x100 png whose IDAT length says 0x7FFFFFFF",
       lying_length(100, 100, ByteList(100 * 100 * 4, 0x7f)),
       "invalid image data: the image is incomplete"},
      {"whole png without IEND", without_end, "invalid image data: the image is incomplete"},
      {"not an image",
       {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
       "invalid image data: unknown format"},
  };
  const auto system = make_system_services();
  for (const auto& c : cases) {
    const auto image = system->decode_image(c.bytes);
    ASSERT_FALSE(image.ok()) << c.what;
    EXPECT_EQ(image.error_text(), c.error) << c.what;
  }
}

TEST(WicDecoder, DecodesFilesAndNamesThemInErrors) {
  const auto folder = std::filesystem::temp_directory_path() / "kestor-wic-test";
  std::filesystem::create_directories(folder);
  const auto write = [&](std::string_view name, const ByteList& bytes) {
    const auto path = folder / name;
    // Binary mode keeps newline bytes as they are; the PNG signature itself contains some. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // decoder opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  const auto system = make_system_services();
  const auto good = system->decode_image_file(write("good.png", png(2, 2, pixels)));
  ASSERT_TRUE(good.ok()) << good.error_text();
  EXPECT_EQ(good->rgba, pixels);

  const auto huge_path = write("huge.png", declaring(65537, 65537));
  const auto refused = system->decode_image_file(huge_path);
  ASSERT_FALSE(refused.ok());
  // For a file, the path takes the place of the "invalid image data" prefix used for bytes in
  // memory.
  EXPECT_EQ(refused.error_text(),
            "cannot read image " + access::utf8_text(huge_path) + ": " + huge_text(65537, 65537));

  const auto lying_path = write("lying.png", lying_length(2, 2, pixels));
  const auto lied = system->decode_image_file(lying_path);
  ASSERT_FALSE(lied.ok());
  EXPECT_EQ(lied.error_text(),
            "cannot read image " + access::utf8_text(lying_path) + ": the image is incomplete");

  // The folder exists but this name is never written, so it is opening the file that fails.
  const auto missing = folder / "missing.png";
  const auto absent = system->decode_image_file(missing);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error_text(),
            "cannot read image " + access::utf8_text(missing) + ": the file cannot be opened");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestor::windows
