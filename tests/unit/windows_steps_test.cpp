// SPDX-License-Identifier: MIT
// The Windows steps that are pure text work; they build and run on every host.
#include "shell/platform/windows/browser_arguments.hpp"
#include "shell/platform/windows/windows_paths.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/url/url.hpp>

namespace kestor::windows {
namespace {

namespace fs = std::filesystem;

// Checks the text steps behind the Windows shell: the browser arguments and runtime folder for
// WebView2, the change from extended-length to ordinary paths, error texts, and the choice of path
// handed to the full-path step. That last step is passed in as a function, so the test can record
// what it receives and no Windows call is needed.
TEST(WebView2Arguments, AreComposedFromTheWindowRecord) {
  manifest::WindowConfig window;
  EXPECT_EQ(webview2_browser_arguments(window),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  window.proxy_url = boost::urls::url("http://proxy.example:3128");
  EXPECT_EQ(webview2_browser_arguments(window),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required --proxy-server=http://proxy.example:3128");
  // Custom arguments replace the whole line: the defaults go, and so does the proxy that is still
  // set on this window.
  window.additional_browser_args = "--custom";
  EXPECT_EQ(webview2_browser_arguments(window), "--custom");
}

TEST(WebView2Arguments, OnlyAFixedRuntimeSetsTheRuntimeFolder) {
  const fs::path exe_dir = "/opt/kestor";
  // A relative runtime folder is taken from the directory of the executable. When that directory
  // is unknown there is nothing to join it to, and no variable results.
  const auto fixed = webview2_runtime_variable(manifest::FixedRuntime{"runtime"}, exe_dir);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->name, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  EXPECT_EQ(fixed->value, (exe_dir / "runtime").string());
  EXPECT_FALSE(webview2_runtime_variable(manifest::FixedRuntime{"runtime"}, std::nullopt));
  EXPECT_FALSE(webview2_runtime_variable(manifest::DownloadBootstrapper{}, exe_dir));
  EXPECT_FALSE(webview2_runtime_variable(manifest::SkipInstall{}, exe_dir));
}

TEST(WindowsOrdinaryForm, TakenOnlyWhenTheSystemReadsItAsTheSamePath) {
  struct Case {
    std::wstring path;
    std::optional<std::wstring> ordinary;
  };
  // The prefix may go only if normal path parsing would leave the rest unchanged. That rules out
  // dot segments, doubled or forward slashes, names ending in a dot or space, and device names in
  // any case, even with an extension. COM10 is not a device name and passes. The last two rows
  // mark the length limit: "C:\" plus 256 characters is 259 and passes, 260 does not.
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
    // Copying character by character into a narrow string is enough for the message, as the paths
    // in the table are plain ASCII.
    EXPECT_EQ(ordinary_form(c.path), c.ordinary) << std::string(c.path.begin(), c.path.end());
  }
  EXPECT_TRUE(is_extended_length(LR"(\\?\C:\)"));
  // The device prefix with a dot looks similar but is not the extended-length form.
  EXPECT_FALSE(is_extended_length(LR"(\\.\C:\)"));
}

TEST(WindowsTexts, ItemListAndErrorTexts) {
  EXPECT_EQ(item_list_failure_text(R"(C:\x y)"),
            R"(Failed to convert path 'C:\x y' to ITEMIDLIST)");
  struct Case {
    std::string message;
    std::uint32_t code;
    std::string text;
  };
  // The code is printed as eight upper-case hexadecimal digits, padded with zeros, so 5 becomes
  // 0x00000005. Without a message, or with only line breaks, the code stands alone and loses its
  // parentheses.
  const Case cases[] = {
      {"The system cannot find the file specified.\r\n", 0x80070002u,
       "The system cannot find the file specified. (0x80070002)"},
      {"Access is denied.", 5u, "Access is denied. (0x00000005)"},
      {"", 0xdeadbeefu, "0xDEADBEEF"},
      {"\r\n", 0x80004005u, "0x80004005"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.message, c.code), c.text) << c.text;
}

TEST(WindowsAbsolutePath, OrdinaryFormFirstThenTheFullPathUnlessExtendedLength) {
  struct Case {
    std::string path;
    std::optional<std::string> handed_to_full_path;  // nullopt: used as it is
  };
  // An extended-length path with an ordinary form goes on in that form; one without is returned
  // untouched, since resolving it could change its meaning. Other paths are handed on as they are,
  // and the "." in the last row is left for the full-path step.
  const Case cases[] = {
      {R"(\\?\C:\dir\a.txt)", R"(C:\dir\a.txt)"},      {R"(\\?\C:\a\..\b)", std::nullopt},
      {R"(\\?\UNC\server\share\a.txt)", std::nullopt}, {R"(dir\a.txt)", R"(dir\a.txt)"},
      {R"(C:\dir\.\a.txt)", R"(C:\dir\.\a.txt)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> handed;
    const auto full = [&handed](const fs::path& path) -> Result<fs::path> {
      handed.push_back(path.string());
      return fs::path("full:" + path.string());
    };
    const auto absolute = absolute_path(fs::path(c.path), full);
    ASSERT_TRUE(absolute.ok()) << c.path;
    if (c.handed_to_full_path) {
      // Comparing the whole list also shows that the step ran exactly once.
      EXPECT_EQ(handed, std::vector<std::string>{*c.handed_to_full_path}) << c.path;
      EXPECT_EQ(absolute->string(), "full:" + *c.handed_to_full_path) << c.path;
    } else {
      // The step must not run at all here; an equal result alone would not prove that.
      EXPECT_TRUE(handed.empty()) << c.path;
      EXPECT_EQ(absolute->string(), c.path) << c.path;
    }
  }
  // A failure of the full-path step has to reach the caller with its text unchanged, not be
  // replaced by the path that was passed in.
  const auto failing = [](const fs::path&) -> Result<fs::path> { return make_error("no drive"); };
  const auto failed = absolute_path(fs::path("a.txt"), failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error_text(), "no drive");
}

}  // namespace
}  // namespace kestor::windows
