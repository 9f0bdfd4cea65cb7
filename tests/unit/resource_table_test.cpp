// SPDX-License-Identifier: MIT
#include "shell/engine/resource_table.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/resource_families_harness.hpp"

namespace kestor {
namespace {

using resource_testing::ResourceFamilies;

// Checks the table of handles by which web views name shared resources, first directly and then
// through the close command and window events of the resources family. A handle counts only
// together with the label of the web view it was given to. add gives a resource a new handle each
// time, while hold returns one the resource already has in that web view and makes one only if
// there is none. The family tests put handles straight into families.table, which the family
// shares.
struct Thing final : Resource {};

TEST(ResourceTable, HandlesBelongToOneWebView) {
  ResourceTable table;
  const auto thing = std::make_shared<Thing>();
  const auto rid = table.add("main", thing);
  EXPECT_NE(rid, 0u);
  EXPECT_EQ(table.get("main", rid), thing);
  EXPECT_EQ(table.get("other", rid), nullptr);
  EXPECT_FALSE(table.close("other", rid));
  EXPECT_EQ(table.hold("main", thing), rid);
  // This is the first handle of "other", yet its number must differ from rid, so web views do not
  // each count from the same start.
  const auto second = table.hold("other", thing);
  EXPECT_NE(second, rid);
  EXPECT_TRUE(table.close("main", rid));
  EXPECT_FALSE(table.close("main", rid));
  // Closing the handle in "main" leaves the one in "other" working, and the resource alive behind
  // it.
  EXPECT_EQ(table.get("other", second), thing);
}

TEST(ResourceTable, ReleaseAllDropsOnlyThatWebViewAndFreesTheResources) {
  ResourceTable table;
  auto thing = std::make_shared<Thing>();
  const std::weak_ptr<Thing> watch = thing;
  table.add("main", thing);
  table.add("main", std::make_shared<Thing>());
  const auto kept = table.add("other", std::make_shared<Thing>());
  // With the local pointer gone the table is the last owner, so the weak pointer expires only if
  // release_all really lets the resource go.
  thing.reset();
  table.release_all("main");
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(table.size("main"), 0u);
  EXPECT_NE(table.get("other", kept), nullptr);
}

TEST(ResourceTable, HoldFindsTheHandleWithoutSearchingAndKeepsTheNumbering) {
  ResourceTable table;
  // Enough handles that a search of every handle on each hold would not
  // finish in any reasonable time.
  constexpr ResourceTable::Rid count = 100'000;
  std::vector<std::shared_ptr<Thing>> things;
  things.reserve(count);
  for (ResourceTable::Rid i = 0; i < count; ++i) {
    things.push_back(std::make_shared<Thing>());
    // A new table numbers from 1, so the hold at index i gives i + 1.
    ASSERT_EQ(table.hold("main", things.back()), i + 1);
  }
  // Holding the same resources again must give the same numbers and add no entries, which the size
  // check below confirms.
  for (ResourceTable::Rid i = 0; i < count; ++i) ASSERT_EQ(table.hold("main", things[i]), i + 1);
  EXPECT_EQ(table.size("main"), count);

  // A resource given two handles is held by its first one while it lasts.
  const auto twice = std::make_shared<Thing>();
  const auto first = table.add("main", twice);
  const auto second = table.add("main", twice);
  EXPECT_EQ(table.hold("main", twice), first);
  ASSERT_TRUE(table.close("main", first));
  EXPECT_EQ(table.hold("main", twice), second);
  ASSERT_TRUE(table.close("main", second));
  // Closed, a resource gets a fresh handle, never an old one.
  const auto again = table.hold("main", twice);
  // Numbers only go up: neither first nor second comes back after closing. The same holds for
  // handle 1 below, since things[0] gets again + 1 once its handle is closed.
  EXPECT_EQ(again, second + 1);
  ASSERT_TRUE(table.close("main", 1));
  EXPECT_EQ(table.hold("main", things[0]), again + 1);
}

TEST(ResourcesFamily, CloseReleasesOneHandleOnce) {
  ResourceFamilies families;
  const auto rid = families.table->add("main", std::make_shared<Thing>());
  const auto body = "{\"rid\":" + std::to_string(rid) + "}";
  // The wrong web view tries first: its failure must leave the handle in place, or the close from
  // "main" on the next line would fail too.
  EXPECT_FALSE(families.call("resources", "close", body, "other").ok);
  EXPECT_TRUE(families.call("resources", "close", body).ok);
  const auto again = families.call("resources", "close", body);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(resource_testing::text_of(again.value), "no resource with id " + std::to_string(rid));
}

TEST(ResourcesFamily, RejectsBadHandles) {
  struct Case {
    std::string_view args, error;
  };
  // A rid that is missing, not an integer or outside u32 is refused while the arguments are read.
  // 4294967295 is the largest u32, so it passes that stage and fails only because no such handle
  // exists.
  const Case cases[] = {
      {"{}", "invalid args `rid` for command `close`: command close missing required key rid"},
      {R"({"rid":"1"})",
       "invalid args `rid` for command `close`: invalid type: string \"1\", expected u32"},
      {R"({"rid":-1})",
       "invalid args `rid` for command `close`: invalid value: integer `-1`, expected u32"},
      {R"({"rid":4294967296})",
       "invalid args `rid` for command `close`: invalid value: integer `4294967296`, expected "
       "u32"},
      {R"({"rid":1.5})",
       "invalid args `rid` for command `close`: invalid type: floating point `1.5`, expected u32"},
      {R"({"rid":4294967295})", "no resource with id 4294967295"},
  };
  ResourceFamilies families;
  for (const auto& c : cases) {
    const auto reply = families.call("resources", "close", c.args);
    EXPECT_FALSE(reply.ok) << c.args;
    EXPECT_EQ(resource_testing::text_of(reply.value), c.error) << c.args;
  }
}

TEST(ResourcesFamily, ANewPageOrAGoneWindowReleasesEverything) {
  ResourceFamilies families;
  // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
  // types, and a braced list needs one type for all its elements.
  for (const auto release : {+[](WindowObserver&f, Window&main) { f.on_page_committed(main, ""); },
                             +[](WindowObserver&f, Window&) { f.on_window_destroyed("main"); }}) {
    families.table->add("main", std::make_shared<Thing>());
    families.table->add("other", std::make_shared<Thing>());
    release(families.observer("resources"), families.main_window());
    EXPECT_EQ(families.table->size("main"), 0u);
    EXPECT_EQ(families.table->size("other"), 1u);
    // Both rounds use the same table, so this clears the handle of "other"; otherwise the second
    // round would count 2 instead of 1.
    families.table->release_all("other");
  }
}

}  // namespace
}  // namespace kestor
