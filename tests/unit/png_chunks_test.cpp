// SPDX-License-Identifier: MIT
#include "shell/engine/png_chunks.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kestor {
namespace {

using ByteList = std::vector<std::uint8_t>;

void put32(ByteList& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t crc32(const ByteList& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (const auto byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

struct Chunk {
  std::string_view type;
  ByteList data;
  std::optional<std::uint32_t> stated_length = std::nullopt;
  bool bad_crc = false;
};

ByteList ihdr(std::uint32_t width, std::uint32_t height) {
  ByteList data;
  put32(data, width);
  put32(data, height);
  data.insert(data.end(), {8, 6, 0, 0, 0});
  return data;
}

ByteList png_of(const std::vector<Chunk>& chunks) {
  ByteList out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const auto& chunk : chunks) {
    put32(out, chunk.stated_length.value_or(static_cast<std::uint32_t>(chunk.data.size())));
    ByteList typed(chunk.type.begin(), chunk.type.end());
    typed.insert(typed.end(), chunk.data.begin(), chunk.data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed) ^ (chunk.bad_crc ? 1u : 0u));
  }
  return out;
}

// What the checker sees of a 100x100 picture: the pixel data is opaque to
// it, so any bytes stand for it.
const ByteList pixels(3000, 0x5a);

ByteList good() {
  return png_of({{"IHDR", ihdr(100, 100)},
                 {"tEXt", {'a', 0, 'b'}},
                 {"IDAT", pixels},
                 {"IDAT", pixels},
                 {"IEND", {}}});
}

ByteList with(ByteList bytes, const ByteList& tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

ByteList first(const ByteList& bytes, std::size_t count) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(PngChunks, RefusesDataWhoseChunksDoNotHoldTogether) {
  const std::string incomplete = "the image is incomplete";
  const std::string malformed = "the PNG data is malformed: ";
  const auto whole = good();
  struct Case {
    std::string_view what;
    ByteList bytes;
    std::optional<std::string> verdict;
  };
  const Case cases[] = {
      {"a sound PNG", whole, std::nullopt},
      {"another format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, std::nullopt},
      {"less than a signature", first(whole, 5), std::nullopt},
      // Every byte of the picture is there: only its length field lies.
      {"a length of 0x7FFFFFFF over whole pixels",
       png_of({{"IHDR", ihdr(100, 100)}, {"IDAT", pixels, 0x7fffffff}, {"IEND", {}}}), incomplete},
      {"a last chunk's length one past the data",
       png_of({{"IHDR", ihdr(100, 100)}, {"IDAT", pixels, 3000 + 4 + 1}}), incomplete},
      // One too many, within the data: its CRC is read from the wrong place.
      {"a length one too long",
       png_of({{"IHDR", ihdr(100, 100)}, {"IDAT", pixels, 3001}, {"IEND", {}}}),
       malformed + "the CRC of its IDAT chunk does not match"},
      {"no IEND", png_of({{"IHDR", ihdr(100, 100)}, {"IDAT", pixels}}), incomplete},
      {"the signature alone", first(whole, 8), incomplete},
      {"cut in a chunk's data", first(whole, whole.size() / 2), incomplete},
      {"cut in a chunk's header", first(whole, 8 + 25 + 5), incomplete},
      {"cut in the last CRC", first(whole, whole.size() - 2), incomplete},
      {"a chunk before IHDR", png_of({{"tEXt", {'a'}}, {"IHDR", ihdr(1, 1)}, {"IEND", {}}}),
       malformed + "it does not start with its header chunk (IHDR)"},
      {"an IHDR of 12 bytes",
       png_of({{"IHDR", first(ihdr(1, 1), 12)}, {"IDAT", pixels}, {"IEND", {}}}),
       malformed + "it does not start with its header chunk (IHDR)"},
      {"a CRC that does not match",
       png_of({{"IHDR", ihdr(100, 100)}, {"IDAT", pixels, std::nullopt, true}, {"IEND", {}}}),
       malformed + "the CRC of its IDAT chunk does not match"},
      {"a type that is not letters",
       png_of({{"IHDR", ihdr(100, 100)}, {"ID4T", pixels}, {"IEND", {}}}),
       malformed + "a chunk's type is not four letters"},
      {"a length over 2^31 - 1",
       png_of({{"IHDR", ihdr(100, 100)}, {"IDAT", pixels, 0x80000000}, {"IEND", {}}}),
       malformed + "the IDAT chunk's length of 2147483648 bytes is over PNG's limit"},
      {"an IEND with data", png_of({{"IHDR", ihdr(100, 100)}, {"IDAT", pixels}, {"IEND", {1}}}),
       malformed + "its IEND chunk holds data"},
      {"a chunk after IEND", with(whole, png_of({{"IDAT", pixels}})),
       malformed + "it goes on after its IEND chunk"},
      {"one byte after IEND", with(whole, {0}), malformed + "it goes on after its IEND chunk"},
      // The pixel limit comes first, as for any image, even over a bad CRC.
      {"a 16000x16000 header",
       png_of({{"IHDR", ihdr(16000, 16000), std::nullopt, true}, {"IDAT", pixels}}),
       "a 16000x16000 image is larger than the limit of 16777216 pixels (4096x4096)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PngChunks::check(c.bytes), c.verdict) << c.what;
    // Fed a byte at a time, as a file read in pieces may cut it anywhere.
    PngChunks chunks;
    for (const auto byte : c.bytes) chunks.feed({&byte, 1});
    EXPECT_EQ(chunks.verdict(), c.verdict) << c.what << ", a byte at a time";
  }
}

TEST(PngChunks, AFaultIsKnownAsSoonAsItsChunkIsRead) {
  PngChunks chunks;
  const auto bad = png_of({{"IHDR", ihdr(100, 100), std::nullopt, true}});
  chunks.feed(bad);
  ASSERT_TRUE(chunks.fault());
  // Nothing after it changes the verdict.
  chunks.feed(good());
  EXPECT_EQ(chunks.verdict(),
            "the PNG data is malformed: the CRC of its IHDR chunk does not match");
  // A cut file has no fault until the data ends.
  PngChunks cut;
  cut.feed(first(good(), 100));
  EXPECT_FALSE(cut.fault());
  EXPECT_EQ(cut.verdict(), "the image is incomplete");
}

}  // namespace
}  // namespace kestor
