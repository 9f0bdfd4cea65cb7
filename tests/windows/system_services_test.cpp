// SPDX-License-Identifier: MIT
// The Windows desktop services, run under wine: opening an address with its
// registered handler, showing files in the file manager, the user's
// languages, WIC image decoding and the random source.
//
// The binary is also the URL handler its tests register: started as
//   kestor_system_tests --write-url <file> <url>
// it writes the address it was given into the file.
#include <windows.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "access/reveal_paths.hpp"
#include "shell/engine/system.hpp"
#include "shell/platform/windows/file_manager_windows.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/platform/windows/windows_system.hpp"

namespace kestor::windows {
namespace {

namespace fs = std::filesystem;
using ByteList = std::vector<std::uint8_t>;

// A folder of its own under the temporary folder, removed afterwards.
class TempFolder {
 public:
  explicit TempFolder(std::string_view name) : m_path(fs::temp_directory_path() / name) {
    // A run that was cut short may have left the folder behind; old contents must not leak into
    // this test.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempFolder() {
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the program.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }
  fs::path file(std::string_view name, const ByteList& bytes = {}) const {
    const auto path = m_path / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk when its path is returned. Without bytes an empty file is created.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  fs::path m_path;
};

// --- opening addresses ------------------------------------------------------

// A URL scheme registered in the prefix's classes, whose handler is this test
// binary writing the address into `record`. (Wine's shell reads the handlers
// of the machine's classes only.)
class RegisteredScheme {
 public:
  RegisteredScheme(std::wstring scheme, const fs::path& record) : m_scheme(std::move(scheme)) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring& key = m_scheme;
    // Both paths are quoted because they may contain spaces. The shell puts the address in place
    // of %1, so the handler starts with four arguments counting the program's name, which is the
    // count wmain checks for.
    const std::wstring command =
        L"\"" + std::wstring(self) + L"\" --write-url \"" + record.wstring() + L"\" \"%1\"";
    set(key, L"", L"URL:Kestor test");
    set(key, L"URL Protocol", L"");
    set(key + L"\\shell\\open\\command", L"", command);
  }
  // Removes the scheme's key with its subkeys, so the handler does not stay registered after the
  // test.
  ~RegisteredScheme() { RegDeleteTreeW(HKEY_CLASSES_ROOT, m_scheme.c_str()); }

 private:
  static void set(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    // The size of a REG_SZ value is in bytes and includes the terminating null: an empty value is
    // one wchar_t long, not zero.
    const auto status = RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    // ASSERT_EQ returns from the enclosing function and so needs one that returns void, which a
    // constructor is not. A failure ends just this call: the constructor goes on with the next
    // value, and the test is marked as failed.
    ASSERT_EQ(status, ERROR_SUCCESS);
  }
  std::wstring m_scheme;
};

// Polls up to 300 times with 100 ms between, about 30 seconds, then gives nullopt.
std::optional<std::string> wait_for_text(const fs::path& path) {
  // The handler runs in a process of its own; wait for its file, but not
  // forever.
  for (int attempt = 0; attempt < 300; ++attempt) {
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The handler writes the newline last, so a file without one is missing or still being written
    // and is read again. The newline is not part of the returned text.
    if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

TEST(WindowsOpenUrl, RunsTheRegisteredHandlerWithTheAddress) {
  TempFolder folder("kestor-open-url-test");
  const auto record = folder.path() / "opened.txt";
  // Declared after the folder and so destroyed before it: the scheme is unregistered first, then
  // the folder its handler writes into goes away.
  RegisteredScheme scheme(L"kestor-test-scheme", record);
  const auto system = make_system_services();

  const std::string url = "kestor-test-scheme://panel/path?q=1";
  // On a worker thread, as the opener family calls it.
  Result<void> opened;
  // join makes the write to `opened` visible here before it is read.
  std::thread([&] { opened = system->open_url(url); }).join();
  ASSERT_TRUE(opened.ok()) << opened.error_text();
  EXPECT_EQ(wait_for_text(record), url);
}

TEST(WindowsOpenUrl, FailsWithTheSystemsMessageAndDecimalCodeWithoutAHandler) {
  const auto system = make_system_services();
  const auto opened = system->open_url("kestor-unregistered-scheme:nothing");
  ASSERT_FALSE(opened.ok());
  std::smatch match;
  const std::string text = opened.error_text();
  // Captures the message and the code. The code has to be decimal without a leading zero, so
  // neither a hex HRESULT nor code 0 passes.
  ASSERT_TRUE(std::regex_match(text, match, std::regex(R"((.+) \(os error ([1-9][0-9]*)\))")))
      << text;
  const auto code = static_cast<std::uint32_t>(std::stoul(match[2].str()));
  const auto message = system_message(code);
  // The system may have no text for the code; then there is nothing to compare with and the format
  // check above has to do.
  if (!message.empty()) {
    // The system's text ends in a line break that the error text leaves out, so it is put back
    // before comparing.
    EXPECT_EQ(match[1].str() + "\r\n", message) << text;
  }
}

// --- showing files ------------------------------------------------------

struct Recorded {
  std::vector<std::size_t> selects;                             // number of items per select call
  std::vector<std::pair<std::wstring, std::wstring>> executes;  // file, verb
};

// The calls keep a reference to `recorded`, which must outlive them. `select_result` is what each
// select call returns; an `execute_error` of nullopt makes execute succeed.
FileManagerCalls fake_calls(Recorded& recorded, HRESULT select_result,
                            std::optional<std::uint32_t> execute_error) {
  return {
      .open_and_select =
          [&recorded, select_result](PCIDLIST_ABSOLUTE, std::span<const PCUITEMID_CHILD> items) {
            recorded.selects.push_back(items.size());
            return select_result;
          },
      .execute = [&recorded, execute_error](const std::wstring& file,
                                            const wchar_t* verb) -> std::optional<std::uint32_t> {
        // A null verb is recorded as a visible marker, so the expected lists can tell it from a
        // named verb such as "explore".
        recorded.executes.emplace_back(file, verb != nullptr ? verb : L"(none)");
        return execute_error;
      },
  };
}

TEST(WindowsShowItems, SelectsOrFallsBackToOpeningTheFolder) {
  TempFolder root("kestor-show-items-test");
  const auto file = root.file("a.txt");
  fs::create_directories(root.path() / "sub");
  const auto sub = root.path() / "sub";
  const auto not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  const std::string denied = system_error_text(0x80070005);  // HRESULT of ERROR_ACCESS_DENIED

  // `select` and `execute_error` are what the fakes answer; `error` and `executes` are what is
  // expected. An `error` of nullopt means that show_items has to succeed.
  struct Case {
    const char* what;
    std::vector<fs::path> items;
    HRESULT select;
    std::optional<std::uint32_t> execute_error;
    std::optional<std::string> error;
    std::vector<std::pair<std::wstring, std::wstring>> executes;
  };
  // In the second case execute is set to fail as well, yet no error and no execute call are
  // expected: a failure other than "not found" must not reach the fallback. In the third and
  // fourth, the kind of the first item decides between no verb and "explore".
  const Case cases[] = {
      {"selected", {file, sub}, S_OK, {}, {}, {}},
      {"other failures are ignored", {file}, E_FAIL, ERROR_ACCESS_DENIED, {}, {}},
      {"not found: the folder opens",
       {file},
       not_found,
       {},
       {},
       {{root.path().wstring(), L"(none)"}}},
      {"not found, first item a folder: explored",
       {sub, file},
       not_found,
       {},
       {},
       {{root.path().wstring(), L"explore"}}},
      {"the fallback fails",
       {file},
       not_found,
       ERROR_ACCESS_DENIED,
       denied,
       {{root.path().wstring(), L"(none)"}}},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    const auto shown =
        show_items(root.path(), c.items, fake_calls(recorded, c.select, c.execute_error));
    EXPECT_EQ(shown.ok(), !c.error) << c.what;
    if (c.error && !shown.ok()) {
      EXPECT_EQ(shown.error_text(), *c.error) << c.what;
    }
    // One select call with all the items is expected in each case, also where the fallback
    // follows. The braces build a list of one element holding the count, {2} for two items, not a
    // list of that length.
    EXPECT_EQ(recorded.selects, std::vector<std::size_t>{c.items.size()}) << c.what;
    EXPECT_EQ(recorded.executes, c.executes) << c.what;
  }
  // The fallback's text: the system's message and the HRESULT in hex.
  EXPECT_TRUE(std::regex_match(denied, std::regex(R"((.+ )?\(0x80070005\))"))) << denied;
}

TEST(WindowsShowItems, RefusesRootsAndPathsTheShellCannotConvert) {
  TempFolder root("kestor-show-items-refusals");
  const auto file = root.file("a.txt");
  const auto missing_folder = root.path() / "gone";
  const auto missing_item = root.path() / "gone.txt";
  struct Case {
    fs::path folder;
    std::vector<fs::path> items;
    std::string error;
  };
  // The first case fails on the folder, the second on its second item, and the message names the
  // path that could not be converted. The last two are network paths that count as roots, with and
  // without the verbatim prefix.
  const Case cases[] = {
      {missing_folder,
       {missing_folder / "x"},
       "Failed to convert path '" + access::utf8_text(missing_folder) + "' to ITEMIDLIST"},
      {root.path(),
       {file, missing_item},
       "Failed to convert path '" + access::utf8_text(missing_item) + "' to ITEMIDLIST"},
      {"\\\\server", {"\\\\server\\share"}, "Path doesn't have a parent: \\\\server\\share"},
      {"\\\\?\\UNC\\server",
       {"\\\\?\\UNC\\server\\share\\"},
       "Path doesn't have a parent: \\\\?\\UNC\\server\\share\\"},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    const auto shown = show_items(c.folder, c.items, fake_calls(recorded, S_OK, {}));
    ASSERT_FALSE(shown.ok()) << c.error;
    EXPECT_EQ(shown.error_text(), c.error);
    // The refusal has to come before the shell is called, so that no part of the items is
    // selected.
    EXPECT_TRUE(recorded.selects.empty()) << c.error;
  }
}

// The portable preparation and grouping with Windows paths.
TEST(WindowsReveal, PreparesWindowsPathsAndRefusesADriveRoot) {
  TempFolder root("kestor-reveal-windows");
  const auto file = root.file("a.txt");
  fs::create_directories(root.path() / "sub");
  const std::string r = access::utf8_text(root.path());
  struct Case {
    std::string text;
    std::optional<fs::path> path;  // nullopt: fails with `error`
    std::string error;
  };
  // The plain forms lose their dots, forward slashes and trailing separator, and the verbatim
  // prefix is dropped from the result. In the last case the prefix turns off that normalizing:
  // ".." is taken as a literal name, so the path is not found although its plain form is.
  const Case cases[] = {
      {r + "\\a.txt", file, ""},
      {r + "/sub/../a.txt", file, ""},
      {r + "\\sub\\", root.path() / "sub", ""},
      {"\\\\?\\" + r + "\\a.txt", file, ""},
      {r + "\\missing.txt", std::nullopt, "path doesn't exist"},
      {"\\\\?\\" + r + "\\sub\\..\\a.txt", std::nullopt, "path doesn't exist"},
  };
  for (const auto& c : cases) {
    const auto prepared = access::prepare_reveal_path(c.text);
    if (c.path) {
      ASSERT_TRUE(prepared.ok()) << c.text << ": " << prepared.error_text();
      EXPECT_EQ(*prepared, *c.path) << c.text;
    } else {
      ASSERT_FALSE(prepared.ok()) << c.text;
      EXPECT_EQ(prepared.error_text(), c.error) << c.text;
    }
  }
  // A drive root exists, so preparing it succeeds; the refusal comes from grouping, which needs a
  // parent folder.
  const auto drive = access::prepare_reveal_path("C:\\");
  ASSERT_TRUE(drive.ok()) << drive.error_text();
  // The root makes the whole call fail, although the other path could be grouped.
  const auto groups = access::group_by_parent({file, *drive});
  ASSERT_FALSE(groups.ok());
  EXPECT_EQ(groups.error_text(), "Path doesn't have a parent: C:\\");
}

// Ends the processes this one started (a file manager the shell opened),
// which would otherwise outlive the test.
void end_child_processes() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (bool more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    // Matches direct children; processes that those have started in turn are left running.
    if (entry.th32ParentProcessID != GetCurrentProcessId()) continue;
    // A child may have ended since the snapshot was taken; OpenProcess then gives null and the
    // entry is skipped.
    if (const HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
      TerminateProcess(child, 0);
      CloseHandle(child);
    }
  }
  CloseHandle(snapshot);
}

// The real shell on a real file: the file manager opens on its folder (wine
// starts its explorer for it).
TEST(WindowsFileManager, ShowsARealFile) {
  TempFolder root("kestor-file-manager-test");
  const auto file = root.file("a.txt");
  const auto system = make_system_services();
  Result<void> shown;
  std::thread([&] { shown = system->show_items(root.path(), {file}); }).join();
  // Runs before the result is checked, so the opened file manager is ended whether or not the call
  // succeeded.
  end_child_processes();
  EXPECT_TRUE(shown.ok()) << shown.error_text();
}

// --- languages, images, random bytes ------------------------------------

TEST(WindowsUiLanguages, StartWithTheDefaultAndAreWellFormed) {
  const auto languages = make_system_services()->ui_languages();
  ASSERT_FALSE(languages.empty());
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // The returned length counts the terminating null, so a value above 1 means a name that is not
  // empty.
  ASSERT_GT(LCIDToLocaleName(GetUserDefaultUILanguage(), name, LOCALE_NAME_MAX_LENGTH, 0), 1);
  EXPECT_EQ(languages.front(), narrow(name));
  for (std::size_t i = 0; i < languages.size(); ++i) {
    // Accepts a language of two or three letters and further parts joined by hyphens, such as
    // "en-US" or "zh-Hans-CN".
    EXPECT_TRUE(std::regex_match(languages[i], std::regex("[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*")))
        << languages[i];
    // Compares with the entries before this one, so each pair is checked once and a duplicate
    // fails.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(languages[i], languages[j]);
  }
}

TEST(WindowsRandomBytes, FillTheWholeBufferAndDiffer) {
  const auto system = make_system_services();
  ByteList first(64, 0);
  ByteList second(64, 0);
  ASSERT_TRUE(system->random_bytes(first).ok());
  ASSERT_TRUE(system->random_bytes(second).ok());
  // With 64 random bytes, an all-zero buffer or two equal buffers are too unlikely to make the
  // test fail by chance.
  EXPECT_NE(first, ByteList(64, 0));
  EXPECT_NE(first, second);
  // Bytes past the span are not touched.
  ByteList guarded(17, 0xa5);
  // 16 of the 17 bytes are passed, so the last one has to keep its fill value.
  ASSERT_TRUE(system->random_bytes(std::span(guarded).first(16)).ok());
  EXPECT_EQ(guarded.back(), 0xa5);
}

}  // namespace
}  // namespace kestor::windows

int wmain(int argc, wchar_t** argv) {
  // Checked before GoogleTest starts, so a process launched as the handler writes its file and
  // exits without running tests.
  if (argc == 4 && std::wstring_view(argv[1]) == L"--write-url") {
    // Binary mode keeps the newline a single byte; as a CR LF pair it would leave a CR at the end
    // of the text wait_for_text returns. The newline goes last because it marks the file as
    // complete.
    std::ofstream(std::filesystem::path(argv[2]), std::ios::binary)
        << kestor::windows::narrow(argv[3]) << '\n';
    return 0;
  }
  std::vector<std::string> narrowed;
  for (int i = 0; i < argc; ++i) narrowed.push_back(kestor::windows::narrow(argv[i]));
  // Filled after `narrowed` is complete, because growing that vector moves its strings and would
  // leave earlier pointers dangling. Both vectors have to live until the tests have run.
  std::vector<char*> pointers;
  for (auto& arg : narrowed) pointers.push_back(arg.data());
  // InitGoogleTest removes the flags it knows from the count and the pointer list, so it gets a
  // copy of the count.
  int count = argc;
  testing::InitGoogleTest(&count, pointers.data());
  return RUN_ALL_TESTS();
}
