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
  const auto groups = group_by_parent({"/x/a", "/y/b", "/x/c", "/x"});
  ASSERT_TRUE(groups.ok());
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[0].folder, "/x");
  EXPECT_EQ((*groups)[0].items, (std::vector<fs::path>{"/x/a", "/x/c"}));
  EXPECT_EQ((*groups)[1].folder, "/y");
  EXPECT_EQ((*groups)[2].folder, "/");
  EXPECT_EQ((*groups)[2].items, (std::vector<fs::path>{"/x"}));

  const auto root = group_by_parent({"/x/a", "/"});
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error_text(), "Path doesn't have a parent: /");
}

TEST(WindowsOrdinaryForm, TakenOnlyWhenTheSystemReadsItAsTheSamePath) {
  struct Case {
    std::wstring path;
    std::optional<std::wstring> ordinary;
  };
  const Case cases[] = {
      {LR"(\\?\C:\Users\me\a.txt)", LR"(C:\Users\me\a.txt)"},
      {LR"(\\?\d:\dir\)", LR"(d:\dir\)"},
      {LR"(\\?\C:\)", LR"(C:\)"},
      {LR"(\\?\C:\COM10\console.log)", LR"(C:\COM10\console.log)"},
      {LR"(\\?\C:\a b\.hidden)", LR"(C:\a b\.hidden)"},
      {LR"(C:\Users\a.txt)", std::nullopt},  // not extended-length
      {LR"(\\?\UNC\server\share\a.txt)", std::nullopt},
      {LR"(\\?\Volume{0b1c}\a.txt)", std::nullopt},
      {LR"(\\?\C:)", std::nullopt},
      {LR"(\\?\C:a.txt)", std::nullopt},
      {LR"(\\?\1:\a.txt)", std::nullopt},
      {LR"(\\?\C:\a\..\b)", std::nullopt},
      {LR"(\\?\C:\a\.\b)", std::nullopt},
      {LR"(\\?\C:\a.\b)", std::nullopt},
      {LR"(\\?\C:\a \b)", std::nullopt},
      {LR"(\\?\C:\a\\b)", std::nullopt},
      {LR"(\\?\C:\a\\)", std::nullopt},
      {LR"(\\?\C:\a/b)", std::nullopt},
      {LR"(\\?\C:\a?b)", std::nullopt},
      {LR"(\\?\C:\dir\NUL)", std::nullopt},
      {LR"(\\?\C:\dir\nul.txt)", std::nullopt},
      {LR"(\\?\C:\dir\Com1 .txt)", std::nullopt},
      {LR"(\\?\C:\LPT9\a)", std::nullopt},
      {LR"(\\?\C:\CONOUT$)", std::nullopt},
      {LR"(\\?\C:\)" + std::wstring(256, L'x'), LR"(C:\)" + std::wstring(256, L'x')},
      {LR"(\\?\C:\)" + std::wstring(257, L'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_ordinary_form(c.path), c.ordinary)
        << std::string(c.path.begin(), c.path.end());
  }
  EXPECT_TRUE(is_windows_extended_length(LR"(\\?\C:\)"));
  EXPECT_FALSE(is_windows_extended_length(LR"(\\.\C:\)"));
}

TEST(WindowsTexts, ItemListAndErrorTexts) {
  EXPECT_EQ(windows_item_list_failure_text(R"(C:\x y)"),
            R"(Failed to convert path 'C:\x y' to ITEMIDLIST)");
  struct Case {
    std::string message;
    std::uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      {"The system cannot find the file specified.\r\n", 0x80070002u,
       "The system cannot find the file specified. (0x80070002)"},
      {"Access is denied.", 5u, "Access is denied. (0x00000005)"},
      {"", 0xdeadbeefu, "0xDEADBEEF"},
      {"\r\n", 0x80004005u, "0x80004005"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_error_text(c.message, c.code), c.text) << c.text;
}

}  // namespace
}  // namespace kestor::access
