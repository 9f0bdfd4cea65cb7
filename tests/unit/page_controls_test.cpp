// SPDX-License-Identifier: MIT
// The keys, mouse buttons and wheel around the page, its zoom levels and the
// profile's zoom file, the find bar's texts and the context menu's entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "shell/engine/context_menu_policy.hpp"
#include "shell/engine/find_bar.hpp"
#include "shell/engine/page_input.hpp"
#include "shell/engine/page_zoom.hpp"
#include "tests/support/fake_window.hpp"
#ifdef _WIN32
#include "shell/platform/windows/private_file_windows.hpp"
#else
#include "shell/platform/posix/private_file.hpp"
#endif

namespace kestor {
namespace {

#ifdef _WIN32
namespace platform = windows;
#else
namespace platform = posix;
#endif

using Key = KeyChord::Key;

KeyChord chord(Key key, std::string_view mods = "") {
  KeyChord c;
  c.key = key;
  c.control = mods.find('c') != std::string_view::npos;
  c.shift = mods.find('s') != std::string_view::npos;
  c.alt = mods.find('a') != std::string_view::npos;
  c.super = mods.find('w') != std::string_view::npos;
  return c;
}

TEST(PageInput, KeysMapToTheirActions) {
  // Modifiers: c = Ctrl, s = Shift, a = Alt, w = the Windows/Super key.
  struct Row {
    Key key;
    std::string_view mods;
    PageAction action;
  };
  const Row rows[] = {
      {Key::f5, "", PageAction::reload},
      {Key::r, "c", PageAction::reload},
      {Key::f5, "s", PageAction::reload_bypassing_cache},
      {Key::f5, "c", PageAction::reload_bypassing_cache},
      {Key::r, "cs", PageAction::reload_bypassing_cache},
      {Key::left, "a", PageAction::back},
      {Key::right, "a", PageAction::forward},
      {Key::plus, "c", PageAction::zoom_in},
      {Key::plus, "cs", PageAction::zoom_in},  // "+" is Shift+= on many layouts
      {Key::equal, "c", PageAction::zoom_in},
      {Key::keypad_add, "c", PageAction::zoom_in},
      {Key::minus, "c", PageAction::zoom_out},
      {Key::keypad_subtract, "c", PageAction::zoom_out},
      {Key::digit_0, "c", PageAction::zoom_reset},
      {Key::keypad_0, "c", PageAction::zoom_reset},
      {Key::f, "c", PageAction::find},
      {Key::p, "c", PageAction::print},
      // Not the shell's: plain letters, other modifiers, the desktop's keys.
      {Key::r, "", PageAction::none},
      {Key::r, "a", PageAction::none},
      {Key::r, "ca", PageAction::none},
      {Key::f5, "a", PageAction::none},
      {Key::f5, "w", PageAction::none},
      {Key::left, "", PageAction::none},
      {Key::left, "c", PageAction::none},
      {Key::left, "as", PageAction::none},
      {Key::right, "ca", PageAction::none},
      {Key::plus, "", PageAction::none},
      {Key::equal, "ca", PageAction::none},
      {Key::minus, "", PageAction::none},
      {Key::digit_0, "", PageAction::none},
      {Key::f, "", PageAction::none},
      {Key::f, "cs", PageAction::none},
      {Key::p, "cs", PageAction::none},
      {Key::p, "cw", PageAction::none},
      {Key::other, "c", PageAction::none},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(key_action(chord(row.key, row.mods)), row.action)
        << "key " << static_cast<int>(row.key) << " with '" << row.mods << "'";
  }
}

TEST(PageInput, OnlyHistoryKeysAreTakenBeforeThePage) {
  for (const auto action :
       {PageAction::reload, PageAction::reload_bypassing_cache, PageAction::zoom_in,
        PageAction::zoom_out, PageAction::zoom_reset, PageAction::find, PageAction::print})
    EXPECT_FALSE(taken_before_page(action)) << static_cast<int>(action);
  EXPECT_TRUE(taken_before_page(PageAction::back));
  EXPECT_TRUE(taken_before_page(PageAction::forward));
}

TEST(PageInput, MouseButtonsAndWheel) {
  EXPECT_EQ(button_action(PointerButton::back), PageAction::back);
  EXPECT_EQ(button_action(PointerButton::forward), PageAction::forward);
  EXPECT_EQ(button_action(PointerButton::other), PageAction::none);
  EXPECT_EQ(wheel_action(true, -1.0), PageAction::zoom_in);
  EXPECT_EQ(wheel_action(true, 0.25), PageAction::zoom_out);
  EXPECT_EQ(wheel_action(true, 0.0), PageAction::none);
  EXPECT_EQ(wheel_action(false, -1.0), PageAction::none);
}

TEST(PageZoom, StepsThroughTheLevelsWithinTheRange) {
  struct Row {
    double from;
    PageAction action;
    double to;
  };
  const Row rows[] = {
      {1.0, PageAction::zoom_in, 1.1},     {1.1, PageAction::zoom_in, 1.25},
      {1.0, PageAction::zoom_out, 0.9},    {0.67, PageAction::zoom_out, 0.5},
      {0.6666, PageAction::zoom_in, 0.75},  // a level within rounding is that level
      {1.3, PageAction::zoom_in, 1.5},      // between two levels: the next one that way
      {1.3, PageAction::zoom_out, 1.25},   {3.0, PageAction::zoom_in, 3.0},
      {0.3, PageAction::zoom_out, 0.3},    {2.5, PageAction::zoom_reset, 1.0},
      {1.5, PageAction::reload, 1.5},
  };
  for (const auto& row : rows) {
    EXPECT_DOUBLE_EQ(PageZoom::step(row.from, row.action), row.to)
        << row.from << " action " << static_cast<int>(row.action);
  }
}

class PageZoomStore : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("kestor-zoom-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::filesystem::path store() const { return m_dir / PageZoom::file_name; }
  void write(const std::string& text) const {
    ASSERT_TRUE(platform::write_private_file(store(), text));
  }
  // A zoom of the store, through the platform's private files.
  PageZoom zoom(std::optional<std::filesystem::path> store) const {
    return PageZoom(std::move(store), {platform::read_private_file, platform::write_private_file});
  }
  // Anything left beside the store (a temporary file).
  std::vector<std::string> beside_store() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
      if (entry.path().filename() != PageZoom::file_name)
        names.push_back(entry.path().filename().string());
    return names;
  }
  std::filesystem::path m_dir;
};

TEST_F(PageZoomStore, KeptLevelIsRestoredAtTheNextStart) {
  {
    auto kept = zoom(store());
    EXPECT_DOUBLE_EQ(kept.level(), 1.0);  // no file yet
    kept.apply(PageAction::zoom_in);
    EXPECT_DOUBLE_EQ(kept.apply(PageAction::zoom_in), 1.25);
  }
  EXPECT_DOUBLE_EQ(zoom(store()).level(), 1.25);
  EXPECT_EQ(beside_store(), std::vector<std::string>{});

  auto without_profile = zoom(std::nullopt);
  EXPECT_DOUBLE_EQ(without_profile.apply(PageAction::zoom_out), 0.9);
}

TEST_F(PageZoomStore, CorruptFileIsIgnoredWithALine) {
  struct Row {
    std::string text;
    std::string reason;  // empty: the file is taken
    double level;
  };
  const Row rows[] = {
      {"1.5\n", "", 1.5},
      {"  0.67 ", "", 0.67},
      {"", "the file is empty", 1.0},
      {"big", "it is not a number", 1.0},
      {"1.5x", "it is not a number", 1.0},
      {"1.5\n2.0\n", "it is not a number", 1.0},
      {"nan", "it is outside the zoom range", 1.0},
      {"12", "it is outside the zoom range", 1.0},
      {"0", "it is outside the zoom range", 1.0},
      {"-1", "it is outside the zoom range", 1.0},
      {std::string(100, '1'), "the file is too long", 1.0},
  };
  for (const auto& row : rows) {
    write(row.text);
    ::testing::internal::CaptureStderr();
    const auto read = zoom(store());
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(read.level(), row.level) << row.text;
    if (row.reason.empty()) {
      EXPECT_EQ(err, "") << row.text;
    } else {
      EXPECT_EQ(err,
                "kestor: ignoring the zoom level in " + store().string() + ": " + row.reason + "\n")
          << row.text;
    }
  }
}

// The engine's own zoom keys and wheel step through levels of its own; the
// level followed is one of ours, and is kept.
TEST_F(PageZoomStore, EnginesFactorBecomesOneOfTheLevels) {
  struct Row {
    double from;
    double factor;
    double level;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {1.0, 1.1, 1.1},   {1.0, 0.9, 0.9},   {2.0, 0.667, 0.67},  // a level of ours
      {3.0, 4.0, 3.0},   {0.3, 0.25, 0.3},                       // beyond the range
      {0.3, 0.333, 0.5}, {0.5, 0.333, 0.3},                      // between two of ours
      {1.25, 1.3, 1.5},  {1.25, 1.2, 1.1},  {1.5, 1.5, 1.5},
      {1.5, 0.0, 1.5},   {1.5, -2.0, 1.5},  {1.5, nan, 1.5},  // not a factor
  };
  for (const auto& row : rows) {
    write(std::to_string(row.from));
    auto followed = zoom(store());
    ASSERT_DOUBLE_EQ(followed.level(), row.from);
    EXPECT_DOUBLE_EQ(followed.follow(row.factor), row.level) << row.from << " to " << row.factor;
    EXPECT_DOUBLE_EQ(zoom(store()).level(), row.level) << row.from << " to " << row.factor;
  }
}

TEST_F(PageZoomStore, UnwritableStoreKeepsTheLevelForTheRun) {
  std::filesystem::create_directories(store());  // a folder where the file should be
  ::testing::internal::CaptureStderr();
  auto unkept = zoom(store());
  EXPECT_DOUBLE_EQ(unkept.apply(PageAction::zoom_in), 1.1);
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kestor: the zoom level is kept for this run only: "), std::string::npos)
      << err;
  EXPECT_DOUBLE_EQ(unkept.level(), 1.1);
  EXPECT_EQ(beside_store(), std::vector<std::string>{});
}

TEST(FindBar, MatchTexts) {
  struct Row {
    std::string_view query;
    std::optional<unsigned> matches;
    std::string_view text;
  };
  const Row rows[] = {
      {"", 3u, ""},
      {"word", std::nullopt, ""},
      {"word", 0u, "No matches"},
      {"word", 1u, "1 match"},
      {"word", 12u, "12 matches"},
      {"word", 1000u, "1000 matches"},
      {"word", 1001u, "More than 1000 matches"},
      {"word", 0xFFFFFFFFu, "More than 1000 matches"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(FindBar::match_text(row.query, row.matches), row.text) << row.query;
}

TEST(ContextMenuPolicy, NewWindowEntriesGoAndInspectFollowsDevtools) {
  using Entry = ContextMenuPolicy::Entry;
  struct Row {
    Entry entry;
    bool without_devtools;
    bool with_devtools;
  };
  const Row rows[] = {
      {Entry::open_link_in_new_window, false, false},
      {Entry::open_frame_in_new_window, false, false},
      {Entry::open_image_in_new_window, false, false},
      {Entry::open_video_in_new_window, false, false},
      {Entry::open_audio_in_new_window, false, false},
      {Entry::inspect_element, false, true},
      {Entry::other, true, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ContextMenuPolicy::keeps(row.entry, false), row.without_devtools)
        << static_cast<int>(row.entry);
    EXPECT_EQ(ContextMenuPolicy::keeps(row.entry, true), row.with_devtools)
        << static_cast<int>(row.entry);
  }
}

TEST(ContextMenuPolicy, OpenInBrowserAsksForTheLinkAsAUserGesture) {
  EXPECT_FALSE(ContextMenuPolicy::open_in_browser(""));
  const auto request = ContextMenuPolicy::open_in_browser("https://other.example/help#top");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target, "https://other.example/help#top");
  EXPECT_EQ(request->source, NewWindowRequest::Source::context_menu);
  EXPECT_TRUE(request->user_gesture);
  EXPECT_FALSE(request->from_frame);
}

// The entry's choice reaches the program's handler for new windows with
// the window it was chosen in, and answers with the handler's verdict.
TEST(ContextMenuPolicy, ChoosingOpenInBrowserAsksTheProgram) {
  struct Recorder final : LoopHandler {
    void on_ready() override {}
    void on_message(Window&, InboundMessage, Responder) override {}
    bool on_navigation(Window&, const Navigation&) override { return false; }
    NewWindowVerdict on_new_window(Window& window, const NewWindowRequest& request) override {
      asked.emplace_back(std::string(window.label()), request);
      return NewWindowVerdict::open_externally;
    }
    std::vector<std::pair<std::string, NewWindowRequest>> asked;
  } handler;
  testing_support::FakeWindow window("main");
  EXPECT_EQ(ContextMenuPolicy::choose_open_in_browser(handler, window, "https://x.example/a"),
            NewWindowVerdict::open_externally);
  EXPECT_EQ(ContextMenuPolicy::choose_open_in_browser(handler, window, ""),
            NewWindowVerdict::refuse);
  ASSERT_EQ(handler.asked.size(), 1u);
  EXPECT_EQ(handler.asked[0].first, "main");
  EXPECT_EQ(handler.asked[0].second.target, "https://x.example/a");
  EXPECT_EQ(handler.asked[0].second.source, NewWindowRequest::Source::context_menu);
}

}  // namespace
}  // namespace kestor
