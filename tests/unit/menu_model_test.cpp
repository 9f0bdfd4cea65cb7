// SPDX-License-Identifier: MIT
#include "shell/engine/menu_model.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestor {
namespace {

using Node = std::shared_ptr<MenuNode>;

Node make(MenuKind kind, std::string id) {
  return std::make_shared<MenuNode>(kind, std::move(id));
}

// `levels` containers, each holding the next; [0] is the outermost.
std::vector<Node> chain(MenuKind top, std::size_t levels) {
  std::vector<Node> nodes{make(top, "0")};
  for (std::size_t level = 1; level < levels; ++level) {
    nodes.push_back(make(MenuKind::submenu, std::to_string(level)));
    EXPECT_TRUE(nodes[level - 1]->insert(0, {nodes[level]}).ok());
  }
  return nodes;
}

TEST(MenuNode, NestingStopsAtTheLimitFromAboveAndFromBelow) {
  ASSERT_EQ(max_menu_depth, 32u);
  const auto refusal = [](const Node& node) {
    return "submenu `" + node->id + "` would nest menus more than 32 levels deep";
  };
  // Grown at the bottom: the 32nd level goes in, the 33rd does not.
  auto deep = chain(MenuKind::menu, max_menu_depth);
  const auto extra = make(MenuKind::submenu, "extra");
  auto added = deep.back()->insert(0, {extra});
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error_text(), refusal(extra));
  EXPECT_TRUE(deep.back()->items().empty());
  // An item is no level: it still goes in at the bottom.
  EXPECT_TRUE(deep.back()->insert(0, {make(MenuKind::item, "leaf")}).ok());

  // Grown at the top: a chain of 31 submenus fits under a menu, 32 do not.
  const auto top = make(MenuKind::menu, "top");
  const auto fits = chain(MenuKind::submenu, max_menu_depth - 1);
  EXPECT_TRUE(top->insert(0, {fits[0]}).ok());
  const auto other = make(MenuKind::menu, "other");
  const auto too_long = chain(MenuKind::submenu, max_menu_depth);
  added = other->insert(0, {too_long[0]});
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error_text(), refusal(too_long[0]));
  EXPECT_TRUE(other->items().empty());

  // A shared submenu counts from its deepest place: it sits right under
  // `shallow` and at the bottom of `fits`, so nothing more nests below it.
  const auto shallow = make(MenuKind::menu, "shallow");
  const auto shared = make(MenuKind::submenu, "shared");
  ASSERT_TRUE(shallow->insert(0, {shared}).ok());
  ASSERT_FALSE(fits.back()->insert(0, {shared}).ok());
  ASSERT_TRUE(fits[fits.size() - 2]->insert(0, {shared}).ok());
  added = shared->insert(0, {extra});
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error_text(), refusal(extra));
  // Taken out of its deep place, it has room again.
  ASSERT_EQ(fits[fits.size() - 2]->remove_at(0), shared);
  EXPECT_TRUE(shared->insert(0, {extra}).ok());
}

TEST(MenuNode, SharedNodesAreWalkedOnceAndTornDownWithTheirLastHolder) {
  // Each level holds the next submenu twice: 2^31 paths to the bottom,
  // which a walk that does not remember what it has seen would follow.
  std::vector<Node> levels{make(MenuKind::menu, "0")};
  for (std::size_t level = 1; level < max_menu_depth; ++level) {
    levels.push_back(make(MenuKind::submenu, std::to_string(level)));
    ASSERT_TRUE(levels[level - 1]->insert(0, {levels[level], levels[level]}).ok());
  }
  const auto leaf = make(MenuKind::item, "leaf");
  ASSERT_TRUE(levels.back()->insert(0, {leaf}).ok());
  EXPECT_EQ(levels[0]->find("leaf"), leaf);
  EXPECT_EQ(levels[0]->find("none"), nullptr);
  EXPECT_TRUE(levels[0]->reaches(*leaf));
  EXPECT_FALSE(levels[1]->reaches(*levels[0]));
  const auto refused = levels.back()->insert(0, {levels[1]});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text(), "submenu `1` cannot be put inside itself");

  // Released from the top, every level goes.
  std::vector<std::weak_ptr<MenuNode>> watched(levels.begin(), levels.end());
  auto top = levels[0];
  levels.clear();
  ASSERT_FALSE(watched.back().expired());
  top.reset();
  for (std::size_t level = 0; level < watched.size(); ++level)
    EXPECT_TRUE(watched[level].expired()) << level;
  // The leaf, held here, stays.
  EXPECT_EQ(leaf->id, "leaf");
}

TEST(MenuNode, AChainAtTheLimitTearsDownAndFindsDepthFirst) {
  auto nodes = chain(MenuKind::menu, max_menu_depth);
  for (std::size_t level = 0; level < nodes.size(); ++level)
    ASSERT_TRUE(
        nodes[level]->insert(0, {make(MenuKind::item, "item" + std::to_string(level))}).ok());
  EXPECT_EQ(nodes[0]->find("item31"), nodes[31]->items().at(0));
  EXPECT_EQ(nodes[0]->find("5"), nodes[5]);
  // Only the top is held from outside: each level goes with the one above.
  std::vector<std::weak_ptr<MenuNode>> watched(nodes.begin(), nodes.end());
  auto top = nodes[0];
  nodes.clear();
  ASSERT_FALSE(watched.back().expired());
  top.reset();
  for (const auto& node : watched) EXPECT_TRUE(node.expired());
}

}  // namespace
}  // namespace kestor
