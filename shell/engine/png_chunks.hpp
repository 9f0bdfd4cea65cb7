// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestor {

// Checks the chunk structure of PNG data before, or while, a decoder reads
// it: the signature, then chunks whose lengths lie within the data, whose
// types are letters and whose CRCs match; IHDR first (13 bytes, its size
// within the pixel limit), IEND last, and nothing after it. A decoder
// stops at the pixels it needs and takes such data as whole whatever its
// lengths say (a length field of 0x7FFFFFFF over intact pixels), so only
// this check refuses it. Data that does not start with the PNG signature is
// another format and left to the decoder. Fed in pieces of any size; reads
// every byte once. Pure.
class PngChunks {
 public:
  static constexpr std::string_view incomplete = "the image is incomplete";

  // The next bytes of the data. Nothing is read after the first fault.
  void feed(std::span<const std::uint8_t> bytes);
  // A fault found so far (the data cannot be a sound PNG); nothing while
  // it may still be one.
  const std::optional<std::string>& fault() const { return m_fault; }
  // Once all the data was fed: why it is refused as a PNG; nothing when it
  // is a sound one or not a PNG at all.
  std::optional<std::string> verdict() const;

  // The whole of `bytes` checked at once.
  static std::optional<std::string> check(std::span<const std::uint8_t> bytes);

 private:
  enum class Stage { signature, header, data, crc, after_end };

  void fail(std::string why) {
    if (!m_fault) m_fault = std::move(why);
  }
  void chunk_header_read();
  void chunk_ended();

  Stage m_stage = Stage::signature;
  bool m_png = false;
  // The stage's bytes read so far (signature, chunk header, CRC), and how
  // many of the chunk's data are left.
  std::array<std::uint8_t, 8> m_field{};
  std::size_t m_filled = 0;
  std::uint32_t m_left = 0;
  std::uint32_t m_length = 0;
  std::array<char, 4> m_type{};
  std::uint32_t m_crc = 0;
  std::uint64_t m_chunks = 0;
  // IHDR's first bytes: width and height.
  std::array<std::uint8_t, 8> m_size{};
  std::optional<std::string> m_fault;
};

}  // namespace kestor
