// SPDX-License-Identifier: MIT
#include "shell/gtk/image_decoder.hpp"

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shell/engine/image.hpp"

namespace kestor {
namespace {

using ByteList = std::vector<std::uint8_t>;

// Builds PNG and ICO files byte by byte in memory and checks what the image decoder makes of them,
// from bytes and from files. The PNG builders stack up: big-endian numbers go into chunks, a
// header is the signature with its first chunk, and a whole image adds pixel data and an end
// chunk. The failure tests then cut or alter these bytes at computed offsets, so those offsets
// hold only while the builders keep their exact layout.
void put32(ByteList& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Writes length, type, data and checksum, so a chunk takes 12 bytes more than its data.
// `stated_length` replaces only the length field: the data and its checksum stay as they are,
// which gives a chunk that is wrong in that one respect.
void put_chunk(ByteList& out, std::string_view type, const ByteList& data,
               std::optional<std::uint32_t> stated_length = std::nullopt) {
  put32(out, stated_length.value_or(static_cast<std::uint32_t>(data.size())));
  ByteList typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  // The PNG checksum covers the type and the data but not the length, hence the joined `typed`
  // buffer.
  put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// Gives 33 bytes: 8 of signature, then 4 + 4 + 13 + 4 for the IHDR chunk. `lying_length` relies on
// this size to find the next chunk.
ByteList png_header(std::uint32_t width, std::uint32_t height) {
  ByteList out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ByteList header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  put_chunk(out, "IHDR", header);
  return out;
}

// A width x height RGBA PNG whose pixel at (x, y) is (x, y, 7, 255).
ByteList png(std::uint32_t width, std::uint32_t height) {
  ByteList raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row starts with its filter byte, so a row takes 1 + 4 * width bytes: 257 for a width of
    // 64.
    raw.push_back(0);  // no filter
    for (std::uint32_t x = 0; x < width; ++x)
      raw.insert(raw.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
  }
  // `compressBound` gives only an upper limit. `compress2` writes the real size back into `size`,
  // and the buffer must shrink to it, or stray zeros would end up in the chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  ByteList packed(size);
  // Stored, not compressed: each row is its own stretch of the file.
  EXPECT_EQ(compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 0), Z_OK);
  packed.resize(size);
  auto out = png_header(width, height);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

// Least significant byte first, the reverse of `put32`: 40 in 4 bytes becomes 28 00 00 00 in hex.
// `bytes` may be at most 4, as a wider shift of a 32-bit value is undefined.
void put_le(ByteList& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 32x32 icon of one 32-bit bitmap, every pixel (10, 20, 30, 255).
ByteList ico() {
  constexpr std::uint32_t side = 32;
  ByteList bitmap;
  put_le(bitmap, 40, 4);        // header size
  put_le(bitmap, side, 4);      // width
  // An icon's bitmap states the colour rows and the mask rows together, so 32 rows of pixels are
  // written as 64.
  put_le(bitmap, side * 2, 4);  // height, with the mask
  put_le(bitmap, 1, 2);         // planes
  put_le(bitmap, 32, 2);        // bits per pixel
  for (int i = 0; i < 6; ++i) put_le(bitmap, 0, 4);
  // Pixels are stored as blue, green, red, alpha, so these bytes must decode to (10, 20, 30, 255).
  for (std::uint32_t i = 0; i < side * side; ++i) bitmap.insert(bitmap.end(), {30, 20, 10, 255});
  // One bit per pixel makes 32 * 32 / 8 = 128 bytes. A mask row is 4 bytes here, so it needs no
  // padding; another side might.
  bitmap.insert(bitmap.end(), side * side / 8, 0);  // the mask: every pixel shown
  ByteList out;
  put_le(out, 0, 2);
  put_le(out, 1, 2);  // an icon
  put_le(out, 1, 2);  // one image
  out.insert(out.end(), {side, side, 0, 0});
  put_le(out, 1, 2);
  put_le(out, 32, 2);
  put_le(out, static_cast<std::uint32_t>(bitmap.size()), 4);
  // 6 bytes of icon header and one directory entry of 16 bytes come before the bitmap.
  put_le(out, 22, 4);  // the bitmap's offset
  out.insert(out.end(), bitmap.begin(), bitmap.end());
  return out;
}

// `count` must not exceed the size of `bytes`; nothing checks it.
ByteList first(const ByteList& bytes, std::size_t count) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// A whole PNG of `png()` whose IDAT chunk's length field says 0x7FFFFFFF:
// every pixel is there, the decoder has them before it would miss the rest.
ByteList lying_length(std::uint32_t width, std::uint32_t height) {
  auto bytes = png(width, height);
  const std::size_t idat = 8 + 25;  // after the signature and IHDR
  // Writes 7F FF FF FF, most significant byte first. The chunk's checksum still matches, because
  // it does not cover the length.
  for (int i = 0; i < 4; ++i) bytes[idat + static_cast<std::size_t>(i)] = i == 0 ? 0x7f : 0xff;
  return bytes;
}

TEST(ImageSize, TheLimitIsAPixelCount) {
  struct Case {
    std::uint64_t width, height;
    bool refused;
  };
  // The pairs sit on both sides of 16777216 pixels: 3 x 5592405 is 16777215 and passes, 3 x
  // 5592406 is 16777218 and does not. UINT32_MAX squared would wrap to 1 in 32 bits and seem tiny,
  // so the product needs 64.
  const Case cases[] = {
      {4096, 4096, false},  {4097, 4096, true}, {16777216, 1, false},           {1, 16777217, true},
      {16000, 16000, true}, {1, 1, false},      {UINT32_MAX, UINT32_MAX, true}, {3, 5592405, false},
      {3, 5592406, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(image_size_refusal(c.width, c.height).has_value(), c.refused)
        << c.width << "x" << c.height;
  EXPECT_EQ(image_size_refusal(16000, 16000),
            "a 16000x16000 image is larger than the limit of 16777216 pixels (4096x4096)");
}

TEST(ImageDecoder, DecodesWholeImagesToRgba) {
  const auto from_png = gtk::decode_image_bytes(png(3, 2));
  ASSERT_TRUE(from_png.ok()) << from_png.error_text();
  EXPECT_EQ(from_png->width, 3u);
  EXPECT_EQ(from_png->height, 2u);
  EXPECT_EQ(from_png->rgba, (ByteList{0, 0, 7, 255, 1, 0, 7, 255, 2, 0, 7, 255,  //
                                      0, 1, 7, 255, 1, 1, 7, 255, 2, 1, 7, 255}));
  const auto from_ico = gtk::decode_image_bytes(ico());
  ASSERT_TRUE(from_ico.ok()) << from_ico.error_text();
  EXPECT_EQ(from_ico->width, 32u);
  ASSERT_EQ(from_ico->rgba.size(), 32u * 32 * 4);
  EXPECT_EQ(first(from_ico->rgba, 4), (ByteList{10, 20, 30, 255}));
}

TEST(ImageDecoder, ReadsFilesUnderTheSameRules) {
  const auto folder = std::filesystem::path(::testing::TempDir());
  const auto write = [&](std::string_view name, const ByteList& bytes) {
    const auto path = folder / name;
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the path is handed to the decoder.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  const auto good = gtk::decode_image_file(write("good.png", png(5, 4)));
  ASSERT_TRUE(good.ok()) << good.error_text();
  EXPECT_EQ(good->rgba.size(), 5u * 4 * 4);
  auto huge = png_header(16000, 16000);
  // Zeros are no valid zlib stream, yet the expected error is about the size: the refusal has to
  // come before the pixel data is judged.
  put_chunk(huge, "IDAT", ByteList(200'000, 0));
  const auto path = write("huge.png", huge);
  const auto refused = gtk::decode_image_file(path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text(), "cannot read image " + path.string() +
                                      ": a 16000x16000 image is larger than the limit of "
                                      "16777216 pixels (4096x4096)");
  const auto whole = png(8, 8);
  const auto cut = write("cut.png", first(whole, whole.size() / 2));
  EXPECT_EQ(gtk::decode_image_file(cut).error_text(),
            "cannot read image " + cut.string() + ": the image is incomplete");
  const auto lying = write("lying.png", lying_length(100, 100));
  const auto lied = gtk::decode_image_file(lying);
  ASSERT_FALSE(lied.ok());
  EXPECT_EQ(lied.error_text(), "cannot read image " + lying.string() + ": the image is incomplete");
}

TEST(ImageDecoder, RefusesHugeTruncatedAndCorruptImages) {
  // Stored rows make the cuts below predictable. Dropping 12 + 4 + 64 * 4 bytes removes IEND, the
  // IDAT checksum and 256 bytes of data: the 4 closing bytes of the zlib stream and 252 of the
  // last row's 257.
  const auto whole = png(64, 64);
  // A chunk that says it is 2 GiB long, where the pixel data should be.
  auto long_chunk = png_header(64, 64);
  put_chunk(long_chunk, "IDAT", {1, 2, 3, 4}, 0x7fffffff);
  // The decoder learns the size where the pixel data starts.
  const auto declaring = [](std::uint32_t width, std::uint32_t height) {
    auto out = png_header(width, height);
    put_chunk(out, "IDAT", ByteList(1000, 0));
    return out;
  };
  const auto icon = ico();
  const std::string incomplete = "invalid image data: the image is incomplete";
  struct Case {
    std::string_view what;
    ByteList bytes;
    std::string error;  // empty: any reason
  };
  const Case cases[] = {
      {"a PNG declaring 16000x16000", declaring(16000, 16000),
       "invalid image data: a 16000x16000 image is larger than the limit of 16777216 pixels "
       "(4096x4096)"},
      {"a PNG declaring 4097x4096", declaring(4097, 4096),
       "invalid image data: a 4097x4096 image is larger than the limit of 16777216 pixels "
       "(4096x4096)"},
      {"half a PNG", first(whole, whole.size() / 2), incomplete},
      {"a PNG missing its last row", first(whole, whole.size() - 12 - 4 - 64 * 4), incomplete},
      {"a PNG with a chunk length of 0x7FFFFFFF", long_chunk, incomplete},
      {"a whole 100x100 PNG whose IDAT length says 0x7FFFFFFF", lying_length(100, 100), incomplete},
      {"a whole PNG without its IEND chunk", first(whole, whole.size() - 12), incomplete},
      {"a PNG header alone", png_header(64, 64), ""},
      {"an icon with most of its bitmap missing", first(icon, icon.size() / 4), incomplete},
  };
  for (const auto& c : cases) {
    const auto decoded = gtk::decode_image_bytes(c.bytes);
    ASSERT_FALSE(decoded.ok()) << c.what;
    if (c.error.empty()) {
      // Where the exact reason is left open, the common prefix must still be there.
      EXPECT_TRUE(decoded.error_text().starts_with("invalid image data: "))
          << c.what << ": " << decoded.error_text();
    } else {
      EXPECT_EQ(decoded.error_text(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace kestor
