// SPDX-License-Identifier: MIT
// The Win32 platform pieces, run under wine: threads and the process
// (base/os.hpp), the Windows path rules of the `path` family and where the
// well-known folders are.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os.hpp"
#include "shell/families/known_folders.hpp"
#include "shell/families/path_ops.hpp"
#include "shell/platform/windows/known_folders_windows.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor {
namespace {

TEST(WindowsPathOps, LastComponentParentAndExtension) {
  struct Case {
    std::string_view path, basename, dirname, extname;
  };
  // A trailing separator does not count as an empty last component, so C:/dir/sub/ gives sub. The
  // extension comes without its dot and only from the last one: file.tar.gz gives gz, while
  // .hidden and name. give none. A relative parent keeps its slashes (mixed/seps), but the
  // separator after a drive comes back as a backslash.
  const Case cases[] = {
      {"C:\\dir\\file.txt", "file.txt", "C:\\dir", "txt"},
      {"C:/dir/sub/", "sub", "C:\\dir", ""},
      {"C:\\dir", "dir", "C:\\", ""},
      {"C:\\", "C:\\", "C:\\", ""},
      {"C:", "C:", "C:", ""},
      {"C:file.tar.gz", "file.tar.gz", "C:", "gz"},
      {"\\\\server\\share\\docs\\a.md", "a.md", "\\\\server\\share\\docs", "md"},
      {"\\\\server\\share\\", "\\\\server\\share\\", "\\\\server\\share\\", ""},
      {"\\top", "top", "\\", ""},
      {"dir\\\\.hidden", ".hidden", "dir", ""},
      {"mixed/seps\\name.", "name.", "mixed/seps", ""},
      {"file", "file", ".", ""},
      {"", ".", ".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_ops::basename(c.path), c.basename) << c.path;
    EXPECT_EQ(path_ops::dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(path_ops::extname(c.path), c.extname) << c.path;
  }
  // The suffix is cut only when something remains: file.txt becomes file, but a name that is
  // nothing but .txt stays whole.
  EXPECT_EQ(path_ops::basename("C:\\a\\file.txt", ".txt"), "file");
  EXPECT_EQ(path_ops::basename("C:\\a\\.txt", ".txt"), ".txt");
  EXPECT_EQ(path_ops::separator(), "\\");
}

TEST(WindowsPathOps, NormalizeAndAbsoluteness) {
  struct Case {
    std::string_view path, normalized;
    bool absolute;
  };
  // A .. that would climb above a root is dropped, so C:\..\..\a is C:\a, while a relative path
  // must keep it: in ../a/../../b the second .. cancels a and the third stays, giving ..\..\b. A
  // path is absolute only with both a drive or share and a root, hence false for C:a and for \a.
  // The drive letter keeps its case.
  const Case cases[] = {
      {"C:\\a\\b\\..\\c\\.\\d", "C:\\a\\c\\d", true},
      {"c:/a//b///", "c:\\a\\b", true},
      {"C:\\..\\..\\a", "C:\\a", true},
      {"C:\\", "C:\\", true},
      {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y", true},
      {"\\\\server\\share", "\\\\server\\share\\", true},
      {"C:a\\..\\b", "C:b", false},
      {"C:", "C:.", false},
      {"\\a\\..\\..\\b", "\\b", false},
      {"a/../..", "..", false},
      {"../a/../../b", "..\\..\\b", false},
      {"", ".", false},
      {"/usr/lib", "\\usr\\lib", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_ops::normalize(c.path), c.normalized) << c.path;
    EXPECT_EQ(path_ops::is_absolute(c.path), c.absolute) << c.path;
  }
}

TEST(WindowsPathOps, JoinAndResolve) {
  struct Case {
    std::vector<std::string_view> parts;
    std::string_view joined, resolved;  // resolved against C:\base\dir
  };
  // Joining glues the parts together and then normalizes, so a later D:\b stays in the middle;
  // resolving starts again at it. For resolving, \top borrows the base's drive, c:sub matches the
  // base's C: whatever the case, and E:sub, on another drive, starts at that drive's root. Four ..
  // from the two-level base stop at C:\.
  const Case cases[] = {
      {{"a", "b", "c.txt"}, "a\\b\\c.txt", "C:\\base\\dir\\a\\b\\c.txt"},
      {{"D:\\a", "b/", "../c"}, "D:\\a\\c", "D:\\a\\c"},
      {{"a", "D:\\b", "c"}, "a\\D:\\b\\c", "D:\\b\\c"},
      {{"x", "\\top", "y"}, "x\\top\\y", "C:\\top\\y"},
      {{"c:sub"}, "c:sub", "C:\\base\\dir\\sub"},
      {{"E:sub"}, "E:sub", "E:\\sub"},
      {{"\\\\srv\\share", "x"}, "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      {{"..", "x"}, "..\\x", "C:\\base\\x"},
      {{}, ".", "C:\\base\\dir"},
      {{"..\\..\\..\\.."}, "..\\..\\..\\..", "C:\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_ops::join(c.parts), c.joined) << c.joined;
    EXPECT_EQ(path_ops::resolve(c.parts, "C:\\base\\dir"), c.resolved) << c.joined;
  }
}

TEST(WindowsKnownFolders, EachFolderHasItsSystemFolder) {
  using windows::SystemFolder;
  // Stands in for the system, so the expected paths do not depend on the user running the test.
  // The local_data and temp answers end in a separator and the expected paths do not, so resolve
  // has to drop it, or the app folders would get a doubled one.
  const auto lookup = [](SystemFolder folder) -> std::optional<std::string> {
    switch (folder) {
      case SystemFolder::profile:
        return "C:\\Users\\u";
      case SystemFolder::roaming_data:
        return "C:\\Users\\u\\AppData\\Roaming";
      case SystemFolder::local_data:
        return "C:\\Users\\u\\AppData\\Local\\";
      case SystemFolder::temp:
        return "C:\\Users\\u\\AppData\\Local\\Temp\\";
      case SystemFolder::desktop:
        return "C:\\Users\\u\\Desktop";
      case SystemFolder::documents:
        return "C:\\Users\\u\\Documents";
      case SystemFolder::downloads:
        return "C:\\Users\\u\\Downloads";
      case SystemFolder::pictures:
        return "C:\\Users\\u\\Pictures";
      case SystemFolder::music:
        return "C:\\Users\\u\\Music";
      case SystemFolder::videos:
        return "C:\\Users\\u\\Videos";
      case SystemFolder::public_folder:
        return "C:\\Users\\Public";
      case SystemFolder::templates:
        return std::nullopt;
    }
    // Reached only by a value outside the cases above; without it such a call would run off the
    // end of the lambda.
    return std::nullopt;
  };
  struct Case {
    KnownFolder folder;
    std::string_view path;
  };
  // Several folders share one system folder: config and data are both roaming, local_data and
  // cache both local. The app folders append the identifier to theirs, and app_log adds logs below
  // that.
  const Case cases[] = {
      {KnownFolder::home, "C:\\Users\\u"},
      {KnownFolder::config, "C:\\Users\\u\\AppData\\Roaming"},
      {KnownFolder::data, "C:\\Users\\u\\AppData\\Roaming"},
      {KnownFolder::local_data, "C:\\Users\\u\\AppData\\Local"},
      {KnownFolder::cache, "C:\\Users\\u\\AppData\\Local"},
      {KnownFolder::temp, "C:\\Users\\u\\AppData\\Local\\Temp"},
      {KnownFolder::desktop, "C:\\Users\\u\\Desktop"},
      {KnownFolder::document, "C:\\Users\\u\\Documents"},
      {KnownFolder::download, "C:\\Users\\u\\Downloads"},
      {KnownFolder::picture, "C:\\Users\\u\\Pictures"},
      {KnownFolder::audio, "C:\\Users\\u\\Music"},
      {KnownFolder::video, "C:\\Users\\u\\Videos"},
      {KnownFolder::public_share, "C:\\Users\\Public"},
      {KnownFolder::app_config, "C:\\Users\\u\\AppData\\Roaming\\com.example.id"},
      {KnownFolder::app_data, "C:\\Users\\u\\AppData\\Roaming\\com.example.id"},
      {KnownFolder::app_local_data, "C:\\Users\\u\\AppData\\Local\\com.example.id"},
      {KnownFolder::app_cache, "C:\\Users\\u\\AppData\\Local\\com.example.id"},
      {KnownFolder::app_log, "C:\\Users\\u\\AppData\\Local\\com.example.id\\logs"},
  };
  for (const auto& c : cases) {
    const auto path = windows::resolve(c.folder, "com.example.id", lookup);
    ASSERT_TRUE(path.ok()) << known_folder_name(c.folder) << ": " << path.error_text();
    EXPECT_EQ(*path, c.path) << known_folder_name(c.folder);
  }
  const auto templates = windows::resolve(KnownFolder::template_, "id", lookup);
  ASSERT_FALSE(templates.ok());
  EXPECT_EQ(templates.error_text(), "the `template` directory is unknown");
  // A relative answer from the system is refused with the same error as no answer at all.
  const auto relative = windows::resolve(
      KnownFolder::home, "id", [](SystemFolder) { return std::optional<std::string>("Users\\u"); });
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error_text(), "the `home` directory is unknown");
}

// Real folders differ by user and machine, so this checks what must hold for each of them,
// absolute and existing, instead of fixed text.
TEST(WindowsKnownFolders, TheSystemAnswersForThisUser) {
  const auto locate = default_folder_locator();
  for (const auto folder :
       {KnownFolder::home, KnownFolder::local_data, KnownFolder::temp, KnownFolder::config}) {
    const auto path = locate(folder, "com.kestor.webapp");
    ASSERT_TRUE(path.ok()) << known_folder_name(folder) << ": " << path.error_text();
    EXPECT_TRUE(path_ops::is_absolute(*path)) << *path;
    EXPECT_TRUE(std::filesystem::is_directory(windows::widen(*path))) << *path;
  }
  const auto local = locate(KnownFolder::local_data, "com.kestor.webapp");
  const auto own = locate(KnownFolder::app_local_data, "com.kestor.webapp");
  ASSERT_TRUE(local.ok() && own.ok());
  EXPECT_EQ(*own, *local + "\\com.kestor.webapp");
}

TEST(WindowsOs, NamedThreadWithTheStackAsked) {
  EXPECT_TRUE(os::on_main_thread());
  EXPECT_EQ(os::current_thread_name(), "main");
  // Both start with values the checks below reject, so a body that never ran cannot pass.
  std::string name;
  bool main_thread = true;
  std::atomic<unsigned char> sink{0};
  // The body writes to this function's locals by reference and they are read right after the call,
  // so the call must not return before the thread is done.
  const auto ran = os::run_on_new_thread("gen-app-context", 8 * 1024 * 1024, [&] {
    name = os::current_thread_name();
    main_thread = os::on_main_thread();
    // More than the default 1 MiB stack holds.
    std::array<unsigned char, 6 * 1024 * 1024> big;
    // Writing every byte makes the thread really use the 6 MiB, which fits only if the 8 MiB asked
    // for were granted.
    std::memset(big.data(), 1, big.size());
    sink = big[big.size() - 1];
  });
  ASSERT_TRUE(ran.ok()) << ran.error_text();
  EXPECT_EQ(name, "gen-app-context");
  EXPECT_FALSE(main_thread);
  EXPECT_EQ(sink, 1);
}

// The UTF-8 literal below is split before its e, because a hex escape takes every hex digit that
// follows and would swallow that letter.
TEST(WindowsOs, ProcessFacilities) {
  const auto dir = os::executable_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(std::filesystem::exists(*dir / L"kestor_unit_tests.exe")) << dir->string();

  // UTF-8 in, UTF-16 in the process's environment.
  ASSERT_TRUE(os::set_environment("KESTOR_TEST_VARIABLE",
                                  "Gr\xC3\xBC\xC3\x9F"
                                  "e \xE2\x82\xAC")
                  .ok());
  // Seven characters and the terminator fit easily. The call returns 0 on failure.
  std::array<wchar_t, 64> value{};
  ASSERT_NE(GetEnvironmentVariableW(L"KESTOR_TEST_VARIABLE", value.data(), value.size()), 0u);
  EXPECT_EQ(std::wstring(value.data()), L"Gr\u00FC\u00DFe \u20AC");
  EXPECT_FALSE(os::set_environment("", "x").ok());

  struct Case {
    std::wstring path, absolute;
  };
  const auto current = std::filesystem::current_path().wstring();
  const Case cases[] = {
      {L"C:/x/./y/../z", L"C:\\x\\z"},
      {L"\\\\?\\C:\\dir\\file", L"C:\\dir\\file"},
      {L"\\\\?\\C:\\dir\\..\\file", L"\\\\?\\C:\\dir\\..\\file"},
      {L"a\\..\\b", current + L"\\b"},
  };
  for (const auto& c : cases) {
    const auto absolute = os::absolute_path(c.path);
    ASSERT_TRUE(absolute.ok()) << absolute.error_text();
    EXPECT_EQ(absolute->wstring(), c.absolute);
  }
}

// The statement runs in a child process, so ending it leaves the test run alive; both the status
// and the text on standard error must match. GoogleTest runs suites whose names end in DeathTest
// before the others.
TEST(WindowsOsDeathTest, ExitNowFlushesAndEndsWithTheStatus) {
  EXPECT_EXIT(
      {
        std::cerr << "last words";
        os::exit_now(101);
      },
      testing::ExitedWithCode(101), "last words");
}

}  // namespace
}  // namespace kestor
