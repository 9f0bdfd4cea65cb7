// SPDX-License-Identifier: MIT
#include "manifest/manifest.hpp"
#include "base/fatal.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <boost/json/serialize.hpp>

#ifndef KESTOR_SOURCE_DIR
#error "KESTOR_SOURCE_DIR must point at the source tree"
#endif

namespace kestor::manifest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, not an error. The icon checks then fail on
// size: is_8bit_rgba_png wants more than 33 bytes and parse_ico at least 6.
Bytes read_source_file(const std::string& relative) {
  std::ifstream in(std::filesystem::path(KESTOR_SOURCE_DIR) / relative, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads `width` bytes, at most 4, least significant first: 20 00 gives 32. The caller must have
// checked that at + width lies inside data.
std::uint32_t read_le(std::span<const std::uint8_t> data, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{data[at + i]} << (8 * i);
  return value;
}

// Most significant byte first, as icns files store lengths. Each byte is widened to unsigned
// before its shift, because a plain byte would become a signed int and a high bit shifted by 24
// would land in the sign. The caller checks the bounds.
std::uint32_t read_be32(std::span<const std::uint8_t> data, std::size_t at) {
  return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
         std::uint32_t{data[at + 2]} << 8 | data[at + 3];
}

// As decode_png fills it, rgba holds width * height * 4 bytes with no padding between rows.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};

// Decodes to 8-bit RGBA, rows top to bottom.
std::optional<Image> decode_png(std::span<const std::uint8_t> data) {
  png_image image{};
  // libpng refuses to read into a png_image whose version is not set.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  // Starting the read sets the format to that of the file. Overriding it makes libpng convert to
  // RGBA, and it must happen before PNG_IMAGE_SIZE, which works out the buffer size from the
  // format: 32 * 32 * 4 = 4096 bytes for a 32-pixel icon.
  image.format = PNG_FORMAT_RGBA;
  Image out{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 means tightly packed rows, top row first. The null arguments are the
  // background colour and the colour map, neither of which is supplied here.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// The stored format straight from the header: 8 bits per channel, RGBA.
bool is_8bit_rgba_png(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // After the 8-byte signature come the chunk length, the type at 12, width at 16, height at 20,
  // bit depth at 24 and colour type at 25, where 6 means RGBA. The size test comes first because
  // the fixed offsets after it are read without further checks.
  return data.size() > 33 && std::equal(std::begin(signature), std::end(signature), data.begin()) &&
         std::memcmp(&data[12], "IHDR", 4) == 0 && data[24] == 8 && data[25] == 6;
}

// data is a view into the buffer given to parse_ico and owns nothing, so that buffer must outlive
// the IcoImage.
struct IcoImage {
  std::uint32_t size = 0;  // from the directory, 0 read as 256
  std::span<const std::uint8_t> data;
};

// Returns the images in directory order. Damage that makes reading on impossible records a failure
// and returns an empty list, since ASSERT macros cannot be used in a function that returns a
// value. A merely wrong field is recorded with EXPECT and parsing goes on.
std::vector<IcoImage> parse_ico(std::span<const std::uint8_t> file) {
  std::vector<IcoImage> images;
  if (file.size() < 6 || read_le(file, 0, 2) != 0 || read_le(file, 2, 2) != 1) {
    ADD_FAILURE() << "not an icon file";
    return images;
  }
  const auto count = read_le(file, 4, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries are 16 bytes each after the 6-byte header, so the third one (i = 2) starts at 38.
    const std::size_t entry = 6 + 16 * i;
    if (entry + 16 > file.size()) {
      ADD_FAILURE() << "directory runs past the end";
      return {};
    }
    const auto width = file[entry];
    EXPECT_EQ(width, file[entry + 1]) << "image " << i << " is not square";
    EXPECT_EQ(read_le(file, entry + 4, 2), 1u) << "planes of image " << i;
    EXPECT_EQ(read_le(file, entry + 6, 2), 32u) << "bits per pixel of image " << i;
    const auto length = read_le(file, entry + 8, 4);
    const auto offset = read_le(file, entry + 12, 4);
    // offset and length are 32-bit values from the file; widening to size_t before adding keeps a
    // large pair from wrapping round to a small sum on 64-bit builds.
    if (std::size_t{offset} + length > file.size()) {
      ADD_FAILURE() << "image " << i << " runs past the end";
      return {};
    }
    // The directory gives a side one byte, which cannot hold 256, so 0 stands for it.
    images.push_back({width == 0 ? 256u : width, file.subspan(offset, length)});
  }
  return images;
}

// Built on first use and then shared by the tests that call it, so they all see one manifest made
// from panel_url().
const AppManifest& manifest() {
  static const AppManifest m = make_manifest(panel_url());
  return m;
}

// The table is both the list of values and the required key order, so a field added to the record
// needs a row at the matching place here and an entry in window_field_keys().
TEST(MainWindowRecord, HasEveryFieldWithTheMainWindowsValue) {
  namespace json = boost::json;
  // Numbers are doubles: an integer here would compare unequal.
  const std::pair<std::string_view, json::value> expected[] = {
      {"label", "main"},
      {"create", true},
      {"url", "index.html"},
      {"userAgent", nullptr},
      {"dragDropEnabled", true},
      {"center", true},
      {"x", nullptr},
      {"y", nullptr},
      {"width", 1280.0},
      {"height", 800.0},
      {"minWidth", 900.0},
      {"minHeight", 600.0},
      {"maxWidth", nullptr},
      {"maxHeight", nullptr},
      {"preventOverflow", nullptr},
      {"resizable", true},
      {"maximizable", true},
      {"minimizable", true},
      {"closable", true},
      {"title", "Kestor"},
      {"fullscreen", false},
      {"focus", true},
      {"focusable", true},
      {"transparent", false},
      {"maximized", false},
      {"visible", true},
      {"decorations", true},
      {"alwaysOnBottom", false},
      {"alwaysOnTop", false},
      {"visibleOnAllWorkspaces", false},
      {"contentProtected", false},
      {"skipTaskbar", false},
      {"windowClassname", nullptr},
      {"theme", nullptr},
      {"titleBarStyle", "visible"},
      {"trafficLightPosition", nullptr},
      {"hiddenTitle", false},
      {"acceptFirstMouse", false},
      {"tabbingIdentifier", nullptr},
      {"additionalBrowserArgs", nullptr},
      {"shadow", true},
      {"windowEffects", nullptr},
      {"incognito", false},
      {"parent", nullptr},
      {"proxyUrl", nullptr},
      {"zoomHotkeysEnabled", false},
      {"browserExtensionsEnabled", false},
      {"useHttpsScheme", false},
      {"devtools", nullptr},
      {"backgroundColor", nullptr},
      {"backgroundThrottling", nullptr},
      {"javascriptDisabled", false},
      {"allowLinkPreview", true},
      {"disableInputAccessoryView", false},
      {"dataDirectory", nullptr},
      {"dataStoreIdentifier", nullptr},
      {"scrollBarStyle", "default"},
      {"activityName", nullptr},
      {"createdByActivityName", nullptr},
      {"requestedBySceneIdentifier", nullptr},
      {"generalAutofillEnabled", true},
  };

  // Must stop the test on failure, as front() on an empty list is undefined.
  ASSERT_EQ(manifest().app.windows.size(), 1u);
  const auto record = to_json(manifest().app.windows.front());

  // The record, the key list and this table name the same keys in the same order.
  std::vector<std::string_view> record_keys, table_keys;
  // A Boost.JSON object iterates in insertion order, so this captures the order in which to_json
  // wrote the keys.
  for (const auto& entry : record) record_keys.push_back(entry.key());
  for (const auto& [key, value] : expected) table_keys.push_back(key);
  const auto keys = window_field_keys();
  EXPECT_EQ(record_keys, table_keys);
  EXPECT_EQ(std::vector<std::string_view>(keys.begin(), keys.end()), table_keys);

  for (const auto& [key, value] : expected) {
    const auto* actual = record.if_contains(key);
    // if_contains returns null for an absent key, and the next line dereferences the result.
    ASSERT_NE(actual, nullptr) << key;
    EXPECT_EQ(*actual, value) << key << " is " << json::serialize(*actual);
  }
}

// Covers the fields that are null or at another value in the main window's record, comparing
// serialised text. The 4E0 in the margin shows that a double was written, since an integer would
// print as 4.
TEST(MainWindowRecord, SerialisesSetOptionalFields) {
  WindowConfig window;
  window.url = ExternalUrl{boost::urls::url("https://example.test/a?b")};
  window.prevent_overflow = MarginSize{4, 8};
  window.theme = Theme::dark;
  window.title_bar_style = TitleBarStyle::overlay;
  window.background_color = Rgba{1, 2, 3, 4};
  window.background_throttling = BackgroundThrottling::suspend;
  window.scroll_bar_style = ScrollBarStyle::fluent_overlay;
  // Set to false, this must come out as false; left unset, as in the main window, it comes out as
  // null.
  window.devtools = false;
  const auto record = to_json(window);

  const std::pair<std::string_view, std::string_view> expected[] = {
      {"url", R"("https://example.test/a?b")"},
      {"preventOverflow", R"({"width":4E0,"height":8E0})"},
      {"theme", R"("dark")"},
      {"titleBarStyle", R"("overlay")"},
      {"backgroundColor", "[1,2,3,4]"},
      {"backgroundThrottling", R"("suspend")"},
      {"scrollBarStyle", R"("fluentOverlay")"},
      {"devtools", "false"},
  };
  for (const auto& [key, json] : expected)
    EXPECT_EQ(boost::json::serialize(record.at(key)), json) << key;
}

// Pins the manifest's constants, so a deliberate change of name, version or security setting has
// to be made here too.
TEST(Manifest, IdentityAndApplicationSection) {
  const auto& m = manifest();
  EXPECT_EQ(m.product_name, "Kestor");
  EXPECT_EQ(m.version, "1.0.0");
  EXPECT_EQ(m.identifier, "com.kestor.webapp");

  const auto& security = m.app.security;
  EXPECT_FALSE(security.csp);
  EXPECT_FALSE(security.dev_csp);
  EXPECT_FALSE(security.headers);
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_FALSE(security.asset_protocol_enabled);
  EXPECT_TRUE(security.asset_protocol_scope.empty());
  EXPECT_EQ(security.pattern, AccessPattern::brownfield);
  EXPECT_FALSE(security.freeze_prototype);

  EXPECT_FALSE(m.app.has_tray_icon);
  EXPECT_FALSE(m.app.with_global_api);
  EXPECT_FALSE(m.app.macos_private_api);
  EXPECT_FALSE(m.app.enable_gtk_app_id);
  EXPECT_TRUE(m.plugins.empty());
}

// buffer() gives the URL's text as stored, so the comparison also fails if parsing alters the
// address in any way.
TEST(Manifest, BothBuildAddressesAreThePanelAddress) {
  const auto& build = manifest().build;
  EXPECT_EQ(build.frontend_dist.buffer(), panel_url());
  EXPECT_EQ(build.dev_url.buffer(), panel_url());
  EXPECT_TRUE(build.frontend_dist.has_scheme());
  EXPECT_TRUE(build.frontend_dist.has_authority());
  EXPECT_EQ(build.frontend_dist.path(), "/panel");
}

// Icon paths are relative to the source tree. Their order is compared, and each must exist as a
// regular file, so renaming an icon means changing both the manifest and this list.
TEST(Manifest, PackagingSection) {
  const auto& bundle = manifest().bundle;
  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                          "icons/128x128@2x.png", "icons/icon.icns",
                                          "icons/icon.ico"};
  EXPECT_EQ(bundle.icons, icons);
  for (const auto& icon : bundle.icons)
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(KESTOR_SOURCE_DIR) / icon))
        << icon;

  // Start-up only asks whether it is the fixed-runtime mode; the installer
  // needs the silent flag.
  EXPECT_FALSE(std::holds_alternative<FixedRuntime>(bundle.webview_install_mode));
  // get_if returns null when the variant holds another mode, which the ASSERT turns into a clean
  // failure before silent is read.
  const auto* mode = std::get_if<DownloadBootstrapper>(&bundle.webview_install_mode);
  ASSERT_NE(mode, nullptr);
  EXPECT_TRUE(mode->silent);
}

TEST(PackageInfo, HasTheProductsNameVersionAndAuthors) {
  const auto info = make_package_info();
  EXPECT_EQ(info.name, "Kestor");
  EXPECT_EQ(info.version.major, 1u);
  EXPECT_EQ(info.version.minor, 0u);
  EXPECT_EQ(info.version.patch, 0u);
  EXPECT_EQ(info.version.pre, "");
  EXPECT_EQ(info.version.build, "");
  EXPECT_EQ(info.authors, "you");
  EXPECT_EQ(info.description, "A Perch App");
  EXPECT_EQ(info.crate_name, "kestor");
}

// Each address lacks something an absolute URL needs or breaks its syntax: one is only a path, one
// has no scheme, one has a space in the host. The FatalError must mention the panel address, so
// that a failed start-up names its cause.
TEST(Manifest, FailsFatallyWhenThePanelAddressIsNotAnAbsoluteUrl) {
  for (const char* address : {"", "/panel", "panel.kestor.test/panel", "https://bad host/panel"}) {
    try {
      (void)make_manifest(address);
      // Reached only if make_manifest returned, which means the bad address was accepted.
      ADD_FAILURE() << address;
    } catch (const FatalError& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr("panel address")) << address;
    }
  }
}

// Numbers must fit in 64 bits: 18446744073709551615 is the largest accepted and one more is
// refused. Leading zeros are refused in the three numbers and in an all-digit pre-release part
// such as 01, but allowed in 0a, which is not a number, and in build data such as 007.
TEST(ParseSemver, AcceptsValidAndRejectsInvalidVersions) {
  struct Case {
    std::string_view text;
    std::optional<SemVer> expected;
  };
  const Case cases[] = {
      {"1.0.0", SemVer{1, 0, 0, "", ""}},
      {"0.0.0", SemVer{0, 0, 0, "", ""}},
      {"10.20.30", SemVer{10, 20, 30, "", ""}},
      {"18446744073709551615.0.1", SemVer{18446744073709551615u, 0, 1, "", ""}},
      {"1.2.3-alpha.1", SemVer{1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0a.x-y-z.--", SemVer{1, 2, 3, "0a.x-y-z.--", ""}},
      {"1.2.3+build.007", SemVer{1, 2, 3, "", "build.007"}},
      {"1.2.3-rc.0+exp-sha.5114f85", SemVer{1, 2, 3, "rc.0", "exp-sha.5114f85"}},
      {"", std::nullopt},
      {"1", std::nullopt},
      {"1.0", std::nullopt},
      {"1.0.0.0", std::nullopt},
      {"01.0.0", std::nullopt},
      {"1.00.0", std::nullopt},
      {"1..0", std::nullopt},
      {"v1.0.0", std::nullopt},
      {" 1.0.0", std::nullopt},
      {"1.0.0 ", std::nullopt},
      {"1.-1.0", std::nullopt},
      {"1.+1.0", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.0.0-", std::nullopt},
      {"1.0.0+", std::nullopt},
      {"1.0.0-01", std::nullopt},
      {"1.0.0-a..b", std::nullopt},
      {"1.0.0-a.", std::nullopt},
      {"1.0.0+a..b", std::nullopt},
      {"1.0.0-a_b", std::nullopt},
      {"1.0.0+a+b", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_semver(c.text);
    // Both sides must agree before either is dereferenced; the `continue` then skips the versions
    // that were rejected as expected.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (!got) continue;
    EXPECT_EQ(got->major, c.expected->major) << c.text;
    EXPECT_EQ(got->minor, c.expected->minor) << c.text;
    EXPECT_EQ(got->patch, c.expected->patch) << c.text;
    EXPECT_EQ(got->pre, c.expected->pre) << c.text;
    EXPECT_EQ(got->build, c.expected->build) << c.text;
  }
}

// A default-made set must answer lookups with nothing, whether or not the path has a leading
// slash.
TEST(AssetSet, IsEmptyAndFindsNothing) {
  const AssetSet assets;
  EXPECT_EQ(assets.size(), 0u);
  EXPECT_TRUE(assets.global_csp_hashes().empty());
  for (std::string_view path : {"index.html", "/index.html", "", "assets/app.js"})
    EXPECT_FALSE(assets.get(path)) << path;
}

TEST(Icons, IcoHoldsSixRgbaPngsInItsOrder) {
  const auto file = read_source_file("icons/icon.ico");
  // The images are views into `file`, which therefore has to stay alive until the loop ends.
  const auto images = parse_ico(file);
  std::vector<std::uint32_t> sizes;
  for (const auto& image : images) {
    sizes.push_back(image.size);
    EXPECT_TRUE(is_8bit_rgba_png(image.data)) << image.size;
    const auto decoded = decode_png(image.data);
    ASSERT_TRUE(decoded) << image.size;
    // Compares the size in the directory with the size inside the PNG; the two are stored
    // separately and could disagree.
    EXPECT_EQ(decoded->width, image.size);
    EXPECT_EQ(decoded->height, image.size);
  }
  // 32 comes first, out of numeric order, because the default window icon is compared with the
  // first image of this file.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{32, 16, 24, 48, 64, 256}));
}

// One picture exists in three places: the built-in window icon, 32x32.png and the first image of
// icon.ico. Comparing decoded pixels, not file bytes, lets the two files be compressed
// differently, but changing the picture means updating all three.
TEST(Icons, DefaultWindowIconIsThe32PixelImageOfTheIconFiles) {
  const auto icon = default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 * 32 pixels of 4 bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const Bytes pixels(icon.rgba.begin(), icon.rgba.end());
  // A blank image would match blank files; the icon must draw something.
  EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; }));

  const auto png_file = read_source_file("icons/32x32.png");
  EXPECT_TRUE(is_8bit_rgba_png(png_file));
  const auto png = decode_png(png_file);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 32u);
  EXPECT_EQ(png->height, 32u);
  EXPECT_TRUE(png->rgba == pixels) << "icons/32x32.png differs from the default window icon";

  const auto ico_file = read_source_file("icons/icon.ico");
  const auto images = parse_ico(ico_file);
  // front() needs at least one image, and parse_ico returns none for a damaged file.
  ASSERT_FALSE(images.empty());
  const auto first = decode_png(images.front().data);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->rgba == pixels) << "the first image of icon.ico differs from the default "
                                        "window icon";
}

TEST(Icons, PackagingImagesHaveTheirSizes) {
  const std::pair<std::string, std::uint32_t> pngs[] = {
      {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const auto& [path, size] : pngs) {
    const auto file = read_source_file(path);
    EXPECT_TRUE(is_8bit_rgba_png(file)) << path;
    const auto image = decode_png(file);
    ASSERT_TRUE(image) << path;
    EXPECT_EQ(image->width, size) << path;
    EXPECT_EQ(image->height, size) << path;
  }

  // icon.icns: a big-endian length after the magic, then typed chunks that
  // fill the file exactly, each a PNG of the size its type names.
  const std::pair<std::string_view, std::uint32_t> icns_types[] = {
      {"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"icp6", 64},  {"ic12", 64},
      {"ic07", 128}, {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}};
  const auto icns = read_source_file("icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::memcmp(icns.data(), "icns", 4), 0);
  // The length in the file header counts the whole file, including the 8 header bytes themselves.
  EXPECT_EQ(read_be32(icns, 4), icns.size());
  std::size_t at = 8, chunks = 0;
  // Goes on while a whole 8-byte chunk header is left, so the type and length can be read without
  // running past the end.
  while (at + 8 <= icns.size()) {
    const std::string_view type(reinterpret_cast<const char*>(&icns[at]), 4);
    const auto length = read_be32(icns, at + 4);
    // A chunk's length includes its own 8-byte header. A smaller value would make length - 8 wrap
    // below, and a length of 0 would leave `at` standing still.
    ASSERT_GE(length, 8u) << type;
    ASSERT_LE(at + length, icns.size()) << type;
    const auto* known = std::find_if(std::begin(icns_types), std::end(icns_types),
                                     [&](const auto& t) { return t.first == type; });
    // known points into the table from here on, so an unlisted type has to stop the test before
    // known->second is read.
    ASSERT_NE(known, std::end(icns_types)) << "unexpected chunk " << type;
    const auto image = decode_png(std::span(icns).subspan(at + 8, length - 8));
    ASSERT_TRUE(image) << type;
    EXPECT_EQ(image->width, known->second) << type;
    at += length;
    ++chunks;
  }
  // Fewer than 8 stray bytes at the end would stop the loop quietly; this is what catches them.
  EXPECT_EQ(at, icns.size());
  EXPECT_EQ(chunks, std::size(icns_types));
}

}  // namespace
}  // namespace kestor::manifest
