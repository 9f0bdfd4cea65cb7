// SPDX-License-Identifier: MIT
#include "shell/families/window_json.hpp"

#include <string>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

namespace kestor {
namespace {

// The exact text pages receive: names and shapes, numbers as integers where
// they are pixels.
TEST(WindowJson, WindowEventsAsPagesSeeThem) {
  // Serialized text is compared here, so key order counts. Boost.JSON writes doubles with an
  // exponent, which is why scale 2.0 appears as 2E0 while pixel values stay plain integers. Focus
  // and blur differ in both name and value, and an empty drop still carries an empty path list.
  const struct {
    WindowEvent event;
    std::string_view name;
    std::string_view json;
  } cases[] = {
      {WindowEvent::resized({1000, 700}), "resized", R"({"width":1000,"height":700})"},
      {WindowEvent::moved({-8, 30}), "moved", R"({"x":-8,"y":30})"},
      {WindowEvent::focus(), "focus", "true"},
      {WindowEvent::blur(), "blur", "false"},
      {WindowEvent::theme_changed(ColorScheme::dark), "theme-changed", R"("dark")"},
      {WindowEvent::theme_changed(ColorScheme::light), "theme-changed", R"("light")"},
      {WindowEvent::scale_changed(2.0, {2000, 1400}), "scale-changed",
       R"({"scaleFactor":2E0,"size":{"width":2000,"height":1400}})"},
      {WindowEvent::drag_enter({"/tmp/a b.txt", "/tmp/\"q\""}, {4, 6}), "drag-enter",
       R"({"paths":["/tmp/a b.txt","/tmp/\"q\""],"position":{"x":4,"y":6}})"},
      {WindowEvent::drag_over({5, 7}), "drag-over", R"({"position":{"x":5,"y":7}})"},
      {WindowEvent::drag_drop({}, {0, 0}), "drag-drop", R"({"paths":[],"position":{"x":0,"y":0}})"},
      {WindowEvent::drag_leave(), "drag-leave", "null"},
  };
  for (const auto& c : cases) {
    // The name comes from the kind alone, the payload from the whole event, so a new kind has to
    // be handled in both functions.
    EXPECT_EQ(window_event_name(c.event.kind), c.name);
    EXPECT_EQ(boost::json::serialize(window_event_json(c.event)), c.json) << c.name;
  }
}

TEST(WindowJson, MonitorsAndTheirAbsence) {
  MonitorInfo monitor;
  monitor.name = "DP-1";
  monitor.bounds = {{0, 0}, {2560, 1440}};
  monitor.work_area = {{0, 32}, {2560, 1408}};
  monitor.scale_factor = 1.25;
  // The bounds are spread over position and size at the top level, while the work area keeps its
  // own nested object.
  EXPECT_EQ(boost::json::serialize(monitor_json(monitor)),
            R"({"name":"DP-1","position":{"x":0,"y":0},"size":{"width":2560,"height":1440},)"
            R"("workArea":{"position":{"x":0,"y":32},"size":{"width":2560,"height":1408}},)"
            R"("scaleFactor":1.25E0})");
  monitor.name.reset();
  // A monitor without a name keeps the key with a null value; at() would throw if the key were
  // left out.
  EXPECT_TRUE(monitor_json(monitor).as_object().at("name").is_null());
  EXPECT_TRUE(monitor_json(std::nullopt).is_null());
}

}  // namespace
}  // namespace kestor
