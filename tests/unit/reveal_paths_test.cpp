// SPDX-License-Identifier: MIT
#include "access/reveal_paths.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestor::access {
namespace {

namespace fs = std::filesystem;

// Checks how paths are made ready for revealing. prepare_reveal_path turns a text into an
// absolute, normalized path to something that exists, or into an error, and group_by_parent
// gathers paths under their parent folders. The first test needs real files, so it builds a small
// tree in the temporary folder before its cases and removes it afterwards.
TEST(PrepareRevealPath, ChecksThenMakesAbsoluteThenRequiresExistence) {
  const fs::path root = fs::temp_directory_path() / "kestor-reveal-paths-test";
  fs::create_directories(root / "sub");
  std::ofstream(root / "a.txt").close();
  const std::string r = root.string();

  struct Case {
    std::string text;
    std::optional<fs::path> path;  // nullopt: fails with `error`
    std::string error;
  };
  // Empty texts and texts with a NUL get errors of their own instead of "path doesn't exist". The
  // explicit length 11 (6 for /a.txt, 1 for the NUL, 4 for .png) keeps the NUL in the string;
  // without it the text would end at a.txt, which exists. A trailing slash is dropped after a
  // folder but makes a file count as missing.
  const Case cases[] = {
      {r + "/a.txt", root / "a.txt", ""},
      {r + "/sub/../a.txt", root / "a.txt", ""},
      {r + "/./sub/", root / "sub", ""},
      {r + "//sub///", root / "sub", ""},
      {r + "/sub/../../" + root.filename().string() + "/a.txt", root / "a.txt", ""},
      {".", fs::current_path(), ""},
      {"/", fs::path("/"), ""},
      {"", std::nullopt, "cannot make an empty path absolute"},
      {std::string("\0", 1), std::nullopt, "strings passed to WinAPI cannot contain NULs"},
      {r + std::string("/a.txt\0.png", 11), std::nullopt,
       "strings passed to WinAPI cannot contain NULs"},
      {r + "/missing.txt", std::nullopt, "path doesn't exist"},
      {r + "/a.txt/", std::nullopt, "path doesn't exist"},
      {"kestor-no-such-relative-name", std::nullopt, "path doesn't exist"},
  };
  for (const auto& c : cases) {
    const auto prepared = prepare_reveal_path(c.text);
    if (c.path) {
      ASSERT_TRUE(prepared.ok()) << c.text << ": " << prepared.error_text();
      EXPECT_EQ(*prepared, *c.path) << c.text;
    } else {
      ASSERT_FALSE(prepared.ok()) << c.text << " gave " << *prepared;
      EXPECT_EQ(prepared.error_text(), c.error) << c.text;
    }
  }
  fs::remove_all(root);
}

TEST(GroupByParent, KeepsFirstSeenOrderAndRefusesRoots) {
  // /x/c joins the first group although /y/b came between. /x is both a folder of the first group
  // and an item itself, listed under its own parent, /.
  const auto groups = group_by_parent({"/x/a", "/y/b", "/x/c", "/x"});
  ASSERT_TRUE(groups.ok());
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[0].folder, "/x");
  EXPECT_EQ((*groups)[0].items, (std::vector<fs::path>{"/x/a", "/x/c"}));
  EXPECT_EQ((*groups)[1].folder, "/y");
  EXPECT_EQ((*groups)[2].folder, "/");
  EXPECT_EQ((*groups)[2].items, (std::vector<fs::path>{"/x"}));

  // One root among the paths fails the whole call, even though /x/a alone could be grouped.
  const auto root = group_by_parent({"/x/a", "/"});
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error_text(), "Path doesn't have a parent: /");
}

}  // namespace
}  // namespace kestor::access
