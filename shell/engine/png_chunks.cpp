// SPDX-License-Identifier: MIT
#include "shell/engine/png_chunks.hpp"

#include <algorithm>

#include "shell/engine/image.hpp"

namespace kestor {
namespace {

// Walks PNG data chunk by chunk as a small state machine, so the data may arrive split at any
// byte. feed() gathers the signature, each chunk header and each CRC in one shared 8-byte field,
// while chunk data is not stored apart from the first eight bytes of IHDR. A complete header goes
// to chunk_header_read(), which picks the next stage, and a complete CRC goes to chunk_ended(),
// which settles the chunk. The first fault stops the walk, and verdict() means something only
// after the last piece was fed.
constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The most a chunk's length may say (PNG's lengths are 31-bit).
constexpr std::uint32_t max_length = 0x7fffffff;
constexpr std::uint32_t ihdr_length = 13;

// CRC-32 as PNG computes it (ISO 3309), one table lookup a byte.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // One step of the bit-reversed polynomial division, lowest bit first. For n = 128 seven steps
    // only shift, leaving 1, and the eighth gives 0xedb88320, so that is table[128].
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// Leaves the inversions before and after to the callers, so that a chunk's CRC can be carried from
// one piece of data to the next.
std::uint32_t crc_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  for (const auto byte : bytes) crc = crc_table[(crc ^ byte) & 0xff] ^ (crc >> 8);
  return crc;
}

// Needs four readable bytes at `at`. Each is widened before its shift, since a promoted int could
// overflow at 24 bits. The bytes 00 00 00 0D give 13.
std::uint32_t big_endian(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

// Compares ASCII ranges directly, so the locale has no say and a negative char is simply not a
// letter.
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string malformed(std::string_view why) {
  return "the PNG data is malformed: " + std::string(why);
}

}  // namespace

void PngChunks::feed(std::span<const std::uint8_t> bytes) {
  // Copies up to `size` bytes of a fixed field; true once it is whole.
  const auto fill = [&](std::size_t size) {
    // Takes no more than the field still lacks. When this returns false `bytes` is used up, so the
    // loop in feed() ends and the next call goes on at m_filled.
    const auto count = std::min(size - m_filled, bytes.size());
    std::copy_n(bytes.begin(), count, m_field.begin() + static_cast<std::ptrdiff_t>(m_filled));
    m_filled += count;
    bytes = bytes.subspan(count);
    if (m_filled < size) return false;
    m_filled = 0;
    return true;
  };
  while (!bytes.empty() && !m_fault) {
    switch (m_stage) {
      case Stage::signature: {
        const auto at = m_filled;
        const auto count = std::min(signature.size() - at, bytes.size());
        // Compared before it is copied, and from the position already reached, so a wrong byte is
        // noticed at once even when the signature comes in several pieces.
        if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
                        signature.begin() + static_cast<std::ptrdiff_t>(at))) {
          // Another format: the rest is the decoder's.
          m_stage = Stage::after_end;
          m_png = false;
          return;
        }
        if (fill(signature.size())) {
          m_png = true;
          m_stage = Stage::header;
        }
        break;
      }
      case Stage::header:
        if (fill(8)) chunk_header_read();
        break;
      case Stage::data: {
        // The minimum is taken in size_t, so a very large piece is not truncated first. The result
        // is at most m_left and fits 32 bits.
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(m_left, bytes.size()));
        const auto piece = bytes.first(count);
        if (m_chunks == 0) {
          // IHDR: its width and height lead its data.
          const auto offset = m_length - m_left;
          for (std::uint32_t i = 0; i < count && offset + i < m_size.size(); ++i)
            m_size[offset + i] = piece[i];
        }
        m_crc = crc_update(m_crc, piece);
        m_left -= count;
        bytes = bytes.subspan(count);
        if (m_left == 0) m_stage = Stage::crc;
        break;
      }
      case Stage::crc:
        if (fill(4)) chunk_ended();
        break;
      case Stage::after_end:
        // The loop runs only while bytes are left, so data that ends exactly with IEND's CRC does
        // not get here.
        if (m_png) fail(malformed("it goes on after its IEND chunk"));
        return;
    }
  }
}

void PngChunks::chunk_header_read() {
  m_length = big_endian(m_field.data());
  // The type is kept apart because the chunk's CRC will overwrite the start of m_field before
  // chunk_ended() needs the name.
  std::copy_n(m_field.begin() + 4, 4, reinterpret_cast<std::uint8_t*>(m_type.data()));
  const std::string_view type(m_type.data(), m_type.size());
  // Tested first, so that the later messages quote a type only when it is four letters.
  if (!std::all_of(m_type.begin(), m_type.end(), is_letter))
    return fail(malformed("a chunk's type is not four letters"));
  if (m_length > max_length)
    return fail(malformed("the " + std::string(type) + " chunk's length of " +
                          std::to_string(m_length) + " bytes is over PNG's limit"));
  // The exact length also ensures that m_size is full when chunk_ended() reads width and height
  // from it.
  if (m_chunks == 0 && (type != "IHDR" || m_length != ihdr_length))
    return fail(malformed("it does not start with its header chunk (IHDR)"));
  if (type == "IEND" && m_length != 0) return fail(malformed("its IEND chunk holds data"));
  // A PNG chunk's CRC covers its type and data but not its length, and starts from all ones.
  m_crc = crc_update(0xffffffffu, {m_field.data() + 4, 4});
  m_left = m_length;
  // An empty chunk must skip the data stage, which moves on only after consuming bytes.
  m_stage = m_length == 0 ? Stage::crc : Stage::data;
}

void PngChunks::chunk_ended() {
  const std::string_view type(m_type.data(), m_type.size());
  // The pixel limit first, as for every image, whatever else is wrong.
  if (m_chunks++ == 0) {
    if (auto refusal = image_size_refusal(big_endian(m_size.data()), big_endian(m_size.data() + 4)))
      return fail(std::move(*refusal));
  }
  // The inversion completes the CRC. The stored value is in the first four bytes of m_field, where
  // the crc stage gathered it.
  if ((m_crc ^ 0xffffffffu) != big_endian(m_field.data()))
    return fail(malformed("the CRC of its " + std::string(type) + " chunk does not match"));
  m_stage = type == "IEND" ? Stage::after_end : Stage::header;
}

std::optional<std::string> PngChunks::verdict() const {
  if (m_fault) return m_fault;
  // Data too short to tell (or another format) is the decoder's to refuse.
  if (!m_png) return std::nullopt;
  // The signature matched but IEND was not completed, so the data was cut off somewhere between.
  if (m_stage != Stage::after_end) return std::string(incomplete);
  return std::nullopt;
}

std::optional<std::string> PngChunks::check(std::span<const std::uint8_t> bytes) {
  PngChunks chunks;
  chunks.feed(bytes);
  return chunks.verdict();
}

}  // namespace kestor
