// SPDX-License-Identifier: MIT
// The families' command tables: each one answers the calls of its family and
// lists the family's commands in the permission catalogue, so the two must
// agree on names, and a name a table lacks is answered in one way.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "base/task_pool.hpp"
#include "manifest/manifest.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/channel_family.hpp"
#include "shell/families/opener_family.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"

namespace kestor {
namespace {

// Every family start-up registers, in its order.
FacilityList registered_families() {
  FacilityList facilities;
  facilities.add(make_opener_family());
  for (auto& family : make_builtin_families()) facilities.add(std::move(family));
  facilities.add(std::make_unique<ChannelFacility>());
  return facilities;
}

// The failure text of a call that must be answered at once.
std::optional<std::string> failure_of(Facility& facility, std::string_view command) {
  std::optional<std::string> failure;
  bool answered = false;
  CommandRequest request;
  request.command = "plugin:" + std::string(facility.name()) + "|" + std::string(command);
  request.body = boost::json::value(boost::json::object{});
  request.window_label = request.webview_label = "main";
  request.reply = std::make_shared<ReplySlot>([&](ReplyKind kind, std::string json) {
    answered = true;
    if (kind == ReplyKind::failure) failure = std::string(boost::json::parse(json).as_string());
  });
  facility.handle(command, std::move(request), {});
  EXPECT_TRUE(answered) << facility.name() << "|" << command;
  return failure;
}

TEST(FamilyTables, CatalogueHasOneEntryPerFamilyAndNamesEachCommandOnceInNameOrder) {
  const auto& catalogue = application_catalogue();
  std::vector<std::string> names;
  for (const auto& family : catalogue) names.push_back(family.name);
  // `tray` is granted without a facility; the channel is never checked.
  std::vector<std::string> expected = {"tray"};
  const auto facilities = registered_families();
  for (const auto name : facilities.names())
    if (name != ChannelFacility::facility_name) expected.emplace_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  for (const auto& family : catalogue) {
    SCOPED_TRACE(family.name);
    EXPECT_TRUE(std::is_sorted(family.default_commands.begin(), family.default_commands.end()));
    EXPECT_TRUE(std::is_sorted(family.other_commands.begin(), family.other_commands.end()));
    std::set<std::string> seen;
    for (const auto* list : {&family.default_commands, &family.other_commands})
      for (const auto& command : *list) EXPECT_TRUE(seen.insert(command).second) << command;
  }
}

TEST(FamilyTables, NamesOutsideATableGetTheNotFoundText) {
  const auto manifest = manifest::make_manifest("https://panel.kestor.test/panel");
  const auto permissions = make_permission_table();
  TaskPool tasks(1);
  testing_support::FakeSystem system;
  testing_support::FakeBackend backend(system);
  FacilityHost host{manifest, *permissions, tasks, system, backend};
  const auto facilities = registered_families();
  for (const auto& facility : facilities.items())
    ASSERT_TRUE(facility->initialize(nullptr, host).ok()) << facility->name();

  for (const auto& facility : facilities.items()) {
    const std::string family(facility->name());
    for (const std::string command : {"nosuch", "", "Close", "new ", "emit|x", "fetch2"}) {
      EXPECT_EQ(failure_of(*facility, command),
                "Command plugin:" + family + "|" + command + " not found")
          << family << "|" << command;
    }
  }
}

// Before initialize() a table family has nothing to answer from: even its
// granted commands are unknown to it.
TEST(FamilyTables, AFamilyNotYetInitialisedKnowsNoCommand) {
  const auto facilities = registered_families();
  for (const auto& family : application_catalogue()) {
    auto* facility = facilities.find(family.name);
    if (facility == nullptr) continue;  // tray
    for (const auto& command : family.default_commands) {
      EXPECT_EQ(failure_of(*facility, command),
                "Command plugin:" + family.name + "|" + command + " not found");
    }
  }
}

}  // namespace
}  // namespace kestor
