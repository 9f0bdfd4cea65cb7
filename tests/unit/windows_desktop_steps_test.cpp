// SPDX-License-Identifier: MIT
// The pure steps of the Windows desktop services; they build and run on
// every host.
#include "shell/platform/windows/desktop_steps.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestor::windows {
namespace {

using ByteList = std::vector<std::uint8_t>;

// Checks the desktop helpers that work on plain text and bytes: error texts, the merged language
// list, root paths and the size an image declares in its header. The images are built by small
// functions that write only the header fields needed, so huge sizes can be tested without any
// pixel data.
TEST(WindowsDesktopSteps, OsErrorTextHasTheMessageAndTheDecimalCode) {
  // The trailing line break of the message is cut, but a final full stop stays.
  EXPECT_EQ(os_error_text("Application not found\r\n", 1155),
            "Application not found (os error 1155)");
  EXPECT_EQ(os_error_text("Access is denied.", 5), "Access is denied. (os error 5)");
  EXPECT_EQ(os_error_text("", 2), "unknown error (os error 2)");
  // A message of nothing but line breaks counts as empty, and the largest code is printed
  // unsigned, not as -1.
  EXPECT_EQ(os_error_text("\r\n", 4294967295u), "unknown error (os error 4294967295)");
}

TEST(WindowsDesktopSteps, UiLanguagesPutTheDefaultFirstAndKeepEachOnce) {
  // Duplicates are found without regard to case and the first spelling wins: "de-de" is dropped in
  // favour of "de-DE". Empty entries are skipped.
  EXPECT_EQ(merge_ui_languages("de-DE", {"en-US", "de-de", "fr-FR", "", "en-US"}),
            (std::vector<std::string>{"de-DE", "en-US", "fr-FR"}));
  EXPECT_EQ(merge_ui_languages("", {"en-US"}), (std::vector<std::string>{"en-US"}));
  EXPECT_EQ(merge_ui_languages("en-GB", {}), (std::vector<std::string>{"en-GB"}));
  EXPECT_TRUE(merge_ui_languages("", {}).empty());
}

TEST(WindowsDesktopSteps, RootsAreAPrefixWithSeparatorsOnly) {
  struct Case {
    std::wstring path;
    bool root;
  };
  // A trailing separator alone does not make a root, as "C:\dir\" shows, and a share counts as one
  // with or without it.
  const Case cases[] = {
      {LR"(C:\)", true},
      {LR"(c:/)", true},
      {LR"(C:)", true},
      {LR"(\)", true},
      {LR"(\\server\share)", true},
      {LR"(\\server\share\)", true},
      {LR"(//server/share/)", true},
      {LR"(\\?\C:\)", true},
      {LR"(\\?\UNC\server\share\)", true},
      {LR"(\\?\Volume{0b1c}\)", true},
      {LR"(\\.\COM1)", true},
      {LR"(C:\dir)", false},
      {LR"(C:\dir\)", false},
      {LR"(\\server\share\dir)", false},
      {LR"(\\?\C:\dir)", false},
      {LR"(\\?\UNC\server\share\a.txt)", false},
      {LR"(\\?\C:/)", false},  // no '/' separator in the extended-length form
      {LR"(dir)", false},
      {L"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_root(c.path), c.root) << std::string(c.path.begin(), c.path.end());
}

// Writes the lowest bytes of the value in the chosen order: 0x1234 in two bytes gives 12 34 when
// big is set, otherwise 34 12.
void put(ByteList& out, std::uint32_t value, int bytes, bool big) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// Ends right after the height, 24 bytes in all; PNG stores both numbers with the high byte first.
ByteList png_head(std::uint32_t width, std::uint32_t height) {
  ByteList out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  put(out, width, 4, true);
  put(out, height, 4, true);
  return out;
}

// An icon directory with one entry (directory sizes `w` x `h`, 0 for 256)
// whose picture, right behind it, is `picture`.
ByteList icon(std::uint8_t w, std::uint8_t h, const ByteList& picture) {
  ByteList out = {0, 0, 1, 0, 1, 0, w, h, 0, 0, 1, 0, 32, 0};
  put(out, static_cast<std::uint32_t>(picture.size()), 4, false);
  // The picture's offset: 14 bytes of fixed fields plus the two four-byte numbers, length and
  // offset, make 22. It has to change with the list above.
  put(out, 22, 4, false);
  out.insert(out.end(), picture.begin(), picture.end());
  return out;
}

// Holds only the first 12 bytes of a bitmap header. The casts keep the bit pattern of a negative
// height.
ByteList dib(std::int32_t width, std::int32_t height) {
  ByteList out;
  put(out, 40, 4, false);
  put(out, static_cast<std::uint32_t>(width), 4, false);
  put(out, static_cast<std::uint32_t>(height), 4, false);
  return out;
}

TEST(WindowsDesktopSteps, DeclaredImageSizeIsReadFromTheHeader) {
  ByteList bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  // The sign of the height only tells the row order, so the expected size is 300 by 200.
  const auto bmp_dib = dib(300, -200);  // top-down
  bmp.insert(bmp.end(), bmp_dib.begin(), bmp_dib.end());
  // GIF stores the low byte first: 0x10, 0x27 is 0x2710, or 10000, and 0x20, 0x4e is 20000.
  const ByteList gif = {'G', 'I', 'F', '8', '9', 'a', 0x10, 0x27, 0x20, 0x4e};
  // The reader has to step over two segments by their lengths, which include the two length bytes.
  // The frame gives the height first: 0x012c is 300, then 0x0258 is 600, hence 600 by 300.
  const ByteList jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 4,    0,    0,                  // APP0
                         0xff, 0xc4, 0,    2,                                       // DHT, empty
                         0xff, 0xc2, 0,    11,   8, 0x01, 0x2c, 0x02, 0x58, 3, 0};  // progressive
  auto cut_png = png_head(1, 1);
  // Twenty bytes keep the width but lose the height, and half a size must give none.
  cut_png.resize(20);

  struct Case {
    const char* what;
    ByteList bytes;
    std::optional<DeclaredSize> size;
  };
  // A picture inside an icon overrules the directory, as 70000 against 16 shows; without one the
  // directory counts, where 0 means 256. A bitmap in an icon declares twice its height, because
  // the mask is included, so 100000 becomes 50000.
  const Case cases[] = {
      {"png", png_head(100000, 3), DeclaredSize{100000, 3}},
      {"gif", gif, DeclaredSize{10000, 20000}},
      {"bmp", bmp, DeclaredSize{300, 200}},
      {"jpeg", jpeg, DeclaredSize{600, 300}},
      {"icon, directory only", icon(0, 16, {}), DeclaredSize{256, 16}},
      {"icon holding a png", icon(16, 16, png_head(70000, 70000)), DeclaredSize{70000, 70000}},
      {"icon holding a bitmap", icon(16, 16, dib(16, 100000)), DeclaredSize{16, 50000}},
      {"png cut in its header", cut_png, std::nullopt},
      {"jpeg without a frame", {0xff, 0xd8, 0xff, 0xda, 0, 2, 0, 0}, std::nullopt},
      {"not an image", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(declared_image_size(c.bytes), c.size) << c.what;
}

}  // namespace
}  // namespace kestor::windows
