// SPDX-License-Identifier: MIT
// Every command the permission table grants reaches a facility that knows
// it, with the registered families of a real start-up; only `tray`, which
// has no facility, answers "plugin tray not found".
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "base/task_pool.hpp"
#include "commands/command_table.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/channel_family.hpp"
#include "shell/families/opener_family.hpp"
#include "tests/support/dispatcher.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"

namespace kestor {
namespace {

// Sends each granted command through a real dispatcher to the registered facilities and checks
// that the answer is not one of the refusals for an unknown, unavailable or forbidden command. The
// facilities must be initialised with the host before the first message. Arguments are left empty,
// so a complaint about them counts as a pass: it shows that the command was found. A last test
// pins the names and order of the built-in families.
constexpr std::string_view key = "0123456789abcdefghij";
constexpr std::string_view panel = "https://panel.kestor.test/panel";

TEST(GrantedCommands, EveryGrantedNameReachesAFacilityThatKnowsIt) {
  const auto manifest = manifest::make_manifest(panel);
  const auto permissions = make_permission_table();
  TaskPool tasks;
  testing_support::FakeSystem system;
  testing_support::FakeBackend backend(system);
  FacilityHost host{manifest, *permissions, tasks, system, backend};

  FacilityList facilities;
  facilities.add(make_opener_family());
  for (auto& family : make_builtin_families()) facilities.add(std::move(family));
  facilities.add(std::make_unique<ChannelFacility>());
  for (const auto& facility : facilities.items())
    ASSERT_TRUE(facility->initialize(nullptr, host).ok()) << facility->name();

  commands::CommandTable commands;
  auto dispatcher = testing_support::make_dispatcher(key, *permissions, facilities, panel);
  dispatcher.set_command_handler(&commands);

  const auto names = permissions->allowed_commands();
  // Guards against a loop over too few names, which would pass without proving much. Granting or
  // withdrawing a command means changing this number.
  ASSERT_EQ(names.size(), 94u);
  for (const auto& name : names) {
    // Shared, because a promise cannot be copied and the callback may outlive this pass of the
    // loop if the wait below gives up.
    auto reply = std::make_shared<std::promise<std::string>>();
    auto answered = reply->get_future();
    InboundMessage message;
    // One header line with the key and the command name, then a newline and the arguments, here an
    // empty object.
    message.text =
        R"({"k":")" + std::string(key) + R"(","s":1,"e":2,"c":")" + name + R"(","h":{}})" + "\n{}";
    message.page_url = panel;
    message.window_label = message.webview_label = "main";
    dispatcher.dispatch(std::move(message),
                        [reply](std::string text) { reply->set_value(std::move(text)); });
    // A facility may answer from a pool thread, so the test waits, but not for ever.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    const auto text = answered.get();
    const auto bar = name.find('|');
    // Skips the 7 characters of `plugin:`. For `plugin:event|listen` the bar is at 12, and 12 - 7
    // leaves the 5 of `event`.
    const auto family = name.substr(7, bar - 7);
    // The JSON follows the first space. Without a space, `npos + 1` wraps to 0 and the whole text
    // is parsed.
    const auto value = boost::json::parse(text.substr(text.find(' ') + 1));
    // An answer that is not a string becomes empty and so passes the checks below, as the refusals
    // are all strings.
    const std::string answer = value.is_string() ? std::string(value.get_string()) : "";

    if (family == "tray") {
      EXPECT_EQ(answer, "plugin tray not found") << name;
      continue;
    }
    EXPECT_NE(answer, "Command " + name + " not found") << name;
    EXPECT_NE(answer, "plugin " + family + " not found") << name;
    EXPECT_NE(answer, "Command " + name + " not allowed by ACL") << name;
    EXPECT_EQ(answer.find("not available in this version"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace kestor

namespace kestor {
namespace {

TEST(BuiltinFamilies, AreRegisteredInTheShellsOrder) {
  std::vector<std::string_view> names;
  const auto families = make_builtin_families();
  for (const auto& family : families) names.push_back(family->name());
  // Compares the whole list, so adding, renaming or moving a family fails here. The opener and the
  // channel are absent because start-up adds them separately.
  EXPECT_EQ(names, (std::vector<std::string_view>{"path", "event", "window", "webview", "app",
                                                  "resources", "image", "menu"}));
}

}  // namespace
}  // namespace kestor
