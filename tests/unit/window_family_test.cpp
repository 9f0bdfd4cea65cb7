// SPDX-License-Identifier: MIT
#include "shell/families/window_family.hpp"

#include <string_view>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "tests/unit/family_harness.hpp"

namespace kestor {
namespace {

using testing_support::FakeWindow;
using testing_support::FamilyHarness;

// Runs window commands through a family harness against two fake windows and one monitor, and
// compares each reply with expected JSON or an exact error text. The fixture sets the fake state,
// and its two helpers make the call and check both the kind and the value of the reply. Some tests
// change the fake state halfway to see the answers for empty lists and vanished windows. This
// monitor and the JSON text after it describe the same data and have to change together.
const MonitorInfo screen{.name = "screen",
                         .bounds = {{0, 0}, {1920, 1080}},
                         .work_area = {{0, 32}, {1920, 1048}},
                         .scale_factor = 2.0};
// The scale is written 2.0 because Boost.JSON does not treat the integer 2 and the double 2.0 as
// equal values.
constexpr std::string_view screen_json =
    R"({"name":"screen","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
    R"("workArea":{"position":{"x":0,"y":32},"size":{"width":1920,"height":1048}},)"
    R"("scaleFactor":2.0})";

// Two windows, "main" (the caller) and "second", on one monitor.
class WindowFamilyTest : public ::testing::Test {
 protected:
  WindowFamilyTest() {
    // Inner and outer rectangles differ in all four numbers, so a command that reads the wrong one
    // cannot pass by chance.
    main.m_inner = {{10, 20}, {1280, 800}};
    main.m_outer = {{5, 0}, {1290, 825}};
    main.m_monitor = screen;
    main.m_flags = {.closable = true,
                    .decorated = true,
                    .enabled = true,
                    .focused = true,
                    .maximizable = true,
                    .minimizable = true,
                    .resizable = true,
                    .visible = true};
    second.m_title = "Second";
    second.m_scale = 1.5;
    second.m_theme = ColorScheme::dark;
    // Flags not named here are false. They contrast with those of "main", which lets the table
    // tell an answer about this window from one about the caller.
    second.m_flags = {.always_on_top = true, .fullscreen = true, .minimized = true};
    harness.backend().set_windows({&main, &second});
    harness.backend().m_monitors = {screen};
    // The negative x lies left of the monitor and checks that the sign survives on the way to the
    // reply.
    harness.backend().m_cursor = PhysicalPosition{-3, 7};
  }

  // Compares parsed values, not text, so key order and spacing in the expected JSON do not matter,
  // but integer against double does.
  void expect_success(std::string_view command, std::string_view args, std::string_view json) {
    const auto reply = harness.call(command, args);
    EXPECT_EQ(reply.kind, ReplyKind::success) << command << " " << args << ": " << reply.value;
    EXPECT_EQ(reply.value, boost::json::parse(json)) << command << " " << args;
  }
  // Takes a ready body instead of JSON text, so that a raw bytes payload can be sent too. The
  // error has to match as a whole string.
  void expect_failure(std::string_view command, InvokeBody args, std::string_view text) {
    const auto reply = harness.call_with_body(command, std::move(args));
    EXPECT_EQ(reply.kind, ReplyKind::failure) << command << ": " << reply.value;
    EXPECT_EQ(reply.value, boost::json::value(text)) << command;
  }

  // Members are destroyed in reverse order, so the windows outlive the harness whose backend was
  // given their addresses.
  FakeWindow main{"main"};
  FakeWindow second{"second"};
  FamilyHarness harness{make_window_family()};
};

TEST_F(WindowFamilyTest, AnswersAboutTheCallingOrTheNamedWindow) {
  struct Case {
    std::string_view command, args, json;
  };
  // A null label counts as no label and means the caller. "main" reports scale 1.0 although its
  // monitor has 2.0, so the answer has to come from the window. "second" was given no monitor and
  // answers null.
  const Case cases[] = {
      {"title", "{}", R"("Kestor")"},
      {"title", R"({"label":null})", R"("Kestor")"},
      {"title", R"({"label":"second"})", R"("Second")"},
      {"inner_position", "{}", R"({"x":10,"y":20})"},
      {"inner_size", "{}", R"({"width":1280,"height":800})"},
      {"outer_position", "{}", R"({"x":5,"y":0})"},
      {"outer_size", "{}", R"({"width":1290,"height":825})"},
      {"scale_factor", "{}", "1.0"},
      {"scale_factor", R"({"label":"second"})", "1.5"},
      {"theme", "{}", R"("light")"},
      {"theme", R"({"label":"second"})", R"("dark")"},
      {"current_monitor", "{}", screen_json},
      {"current_monitor", R"({"label":"second"})", "null"},
      {"is_always_on_top", "{}", "false"},
      {"is_always_on_top", R"({"label":"second"})", "true"},
      {"is_closable", "{}", "true"},
      {"is_closable", R"({"label":"second"})", "false"},
      {"is_decorated", "{}", "true"},
      {"is_enabled", "{}", "true"},
      {"is_focused", "{}", "true"},
      {"is_focused", R"({"label":"second"})", "false"},
      {"is_fullscreen", "{}", "false"},
      {"is_fullscreen", R"({"label":"second"})", "true"},
      {"is_maximizable", "{}", "true"},
      {"is_maximized", "{}", "false"},
      {"is_minimizable", "{}", "true"},
      {"is_minimized", "{}", "false"},
      {"is_minimized", R"({"label":"second"})", "true"},
      {"is_resizable", "{}", "true"},
      {"is_visible", "{}", "true"},
      {"is_visible", R"({"label":"second"})", "false"},
  };
  for (const auto& c : cases) expect_success(c.command, c.args, c.json);
}

TEST_F(WindowFamilyTest, AnswersAboutMonitorsWindowsAndThePointer) {
  struct Case {
    std::string_view command, args, json;
  };
  // The table holds only views, so this joined text needs a name and has to live as long as the
  // rows.
  const std::string monitors = "[" + std::string(screen_json) + "]";
  // The coordinates may be fractions or integers too large for a signed 64-bit number, such as
  // 18446744073709551615. Both of these points lie outside the monitor, at y = -1.5 and far to the
  // right, and are still answered with it.
  const Case cases[] = {
      {"available_monitors", "{}", monitors},
      {"primary_monitor", "{}", screen_json},
      {"monitor_from_point", R"({"x":5,"y":-1.5})", screen_json},
      {"monitor_from_point", R"({"x":18446744073709551615,"y":0})", screen_json},
      {"cursor_position", "{}", R"({"x":-3,"y":7})"},
      {"get_all_windows", "{}", R"(["main","second"])"},
  };
  for (const auto& c : cases) expect_success(c.command, c.args, c.json);

  // With everything emptied, lists become [] and single monitors become null, but a missing
  // pointer position is a failure. The caller is no longer registered either, so these commands
  // must not depend on finding it.
  harness.backend().m_monitors.clear();
  harness.backend().set_windows({});
  harness.backend().m_cursor.reset();
  const Case none[] = {
      {"available_monitors", "{}", "[]"},
      {"primary_monitor", "{}", "null"},
      {"monitor_from_point", R"({"x":0,"y":0})", "null"},
      {"get_all_windows", "{}", "[]"},
  };
  for (const auto& c : none) expect_success(c.command, c.args, c.json);
  expect_failure("cursor_position", boost::json::object{}, "the pointer position is not available");
}

TEST_F(WindowFamilyTest, RejectsBadArgumentsAndUnknownWindows) {
  struct Case {
    std::string_view command;
    InvokeBody args;
    std::string_view text;
  };
  // The rows cover wrong types, a missing key, a payload that is not JSON, unknown labels and
  // unknown commands. A bytes payload fails even though the label may be left out of a JSON body.
  // Labels match by exact case, so "Main" is not "main".
  const Case cases[] = {
      {"title", boost::json::parse(R"({"label":5})"),
       "invalid args `label` for command `title`: invalid type: integer `5`, expected a string"},
      {"is_visible", boost::json::parse(R"({"label":["main"]})"),
       "invalid args `label` for command `is_visible`: invalid type: sequence, expected a "
       "string"},
      {"inner_size", Bytes{1, 2},
       "invalid args `label` for command `inner_size`: command inner_size expected a value for "
       "key label but the IPC call used a bytes payload"},
      {"title", boost::json::parse(R"({"label":"nope"})"), "window `nope` not found"},
      {"internal_toggle_maximize", boost::json::parse(R"({"label":"Main"})"),
       "window `Main` not found"},
      {"monitor_from_point", boost::json::parse(R"({"y":1})"),
       "invalid args `x` for command `monitor_from_point`: command monitor_from_point missing "
       "required key x"},
      {"monitor_from_point", boost::json::parse(R"({"x":1,"y":"2"})"),
       "invalid args `y` for command `monitor_from_point`: invalid type: string \"2\", expected "
       "f64"},
      {"activity_name", boost::json::object{}, "not supported on this platform"},
      {"scene_identifier", boost::json::object{}, "not supported on this platform"},
      {"close", boost::json::object{}, "Command plugin:window|close not found"},
  };
  for (const auto& c : cases) expect_failure(c.command, c.args, c.text);

  // A window that is gone is unknown too, also to its own page.
  harness.backend().set_windows({&second});
  // The harness calls as "main" here, which the new window list no longer contains.
  expect_failure("title", boost::json::object{}, "window `main` not found");
}

TEST_F(WindowFamilyTest, ToggleMaximizeFlipsOnlyMaximizableWindows) {
  // The window starts unmaximized, so three calls give true, false, true. The third round shows
  // that the command flips the current state instead of setting it once.
  for (const bool expected : {true, false, true}) {
    expect_success("internal_toggle_maximize", "{}", "null");
    EXPECT_EQ(main.m_flags.maximized, expected);
  }
  // A window that is not maximizable is left alone, yet the command still succeeds with null, so a
  // page sees no error.
  expect_success("internal_toggle_maximize", R"({"label":"second"})", "null");
  EXPECT_FALSE(second.m_flags.maximized);
}

}  // namespace
}  // namespace kestor
