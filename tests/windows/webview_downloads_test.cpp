// SPDX-License-Identifier: MIT
// The downloads of a web view (shell/win32/webview_downloads.cpp) against
// test doubles of the engine's download objects and of the window's side.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download_fakes.hpp"
#include "shell/win32/webview_downloads.hpp"
#include "shell/win32/webview_glue.hpp"
#include "webview2_fakes.hpp"

namespace kestor::win32 {
namespace {

using test::FakeController;
using test::FakeDownloadStartingArgs;
using test::FakeEnvironment;
using test::FakeWebView;
namespace fs = std::filesystem;

// A made-up handle: no window is created for it, it only fills the parent argument when the
// fixture creates the web view.
const HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5150));

// The window's side: a save dialog that answers as told, rows as records.
class FakeDownloadUi final : public DownloadUi {
 public:
  struct Asked {
    fs::path folder;
    std::string name;
    std::string title;
  };
  // One row as the code under test left it: `cancel` comes from add_download_row, the rest from
  // update_download_row. An empty `fraction` means the total size is unknown.
  struct Row {
    std::function<void()> cancel;
    std::string text;
    std::optional<double> fraction;
  };

  fs::path folder = L"C:\\Users\\me\\Downloads";
  // The dialog's answers, in order; nothing left: closed without a choice.
  std::deque<std::optional<fs::path>> answers;
  std::vector<Asked> asked;
  // Keyed by download id, so begin() is the row with the lowest id; tests use it when only one row
  // exists.
  std::map<std::uint64_t, Row> rows;
  std::vector<DownloadOutcome> outcomes;

  fs::path download_folder() override { return folder; }
  std::optional<fs::path> choose_download_file(const fs::path& in, const std::string& name,
                                               const std::string& title) override {
    asked.push_back({in, name, title});
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void add_download_row(std::uint64_t id, std::function<void()> cancel) override {
    rows[id].cancel = std::move(cancel);
  }
  void update_download_row(std::uint64_t id, const std::string& text,
                           std::optional<double> fraction) override {
    rows.at(id).text = text;
    rows.at(id).fraction = fraction;
  }
  void remove_download_row(std::uint64_t id) override { rows.erase(id); }
  void download_ended(const DownloadOutcome& outcome) override { outcomes.push_back(outcome); }

  // The row showing `name`, or null.
  Row* row_of(const std::string& name) {
    // Goes by the row's text, not its id, and returns the first match in id order, so names in one
    // test must not contain each other. The pointer holds until that row is erased.
    for (auto& [id, row] : rows)
      if (row.text.find(name) != std::string::npos) return &row;
    return nullptr;
  }
};

// A folder of its own for the files a test makes.
class Scratch {
 public:
  Scratch() : m_path(fs::temp_directory_path() / L"kestor-downloads-test") {
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  fs::path operator/(const wchar_t* name) const { return m_path / name; }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

void write_file(const fs::path& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // caller goes on. An existing file is truncated, not appended to.
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the folder holds, by name.
std::vector<std::wstring> names_in(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether `temporary` is a download's temporary file for `chosen`.
bool is_temporary_for(const fs::path& temporary, const fs::path& chosen) {
  const auto name = temporary.filename().wstring();
  const auto prefix = chosen.filename().wstring() + L".kestor-";
  if (temporary.parent_path() != chosen.parent_path() || !name.starts_with(prefix) ||
      !name.ends_with(L".part") || name.size() != prefix.size() + 16 + 5)
    return false;
  return std::all_of(name.begin() + prefix.size(), name.end() - 5,
                     [](wchar_t c) { return std::iswxdigit(c) && !std::iswupper(c); });
}

class WebViewDownloadsGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    WebViewEvents events;
    // As the backend's dispatch: the loop's next turn.
    events.run_on_ui = [](std::function<void()> task) { test::defer(std::move(task)); };
    events.downloads = &ui;
    // The panel is shown.
    webview->source = L"https://panel.kestor.test/panel";
    manifest::WindowConfig config;
    config.label = "main";
    WebViewSetup setup;
    setup.url = "https://panel.kestor.test/panel";
    auto made = create_webview_with(test::fake_loader(request, environment), parent, config, setup,
                                    std::move(events), nullptr);
    test::run_deferred();
    ASSERT_TRUE(made) << made.error_text();
    host = std::move(*made);
  }
  void TearDown() override {
    if (host) host->close();
    test::run_deferred();
  }

  // The page starts a download the engine would save to `suggested`.
  ComRef<FakeDownloadStartingArgs> start(const std::wstring& suggested) {
    // The handlers run before this returns, but tasks they defer do not, so a caller can check the
    // state inside the event before calling run_deferred().
    auto args = make_com<FakeDownloadStartingArgs>(suggested);
    webview->raise<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", args.get());
    return args;
  }

  FakeDownloadUi ui;
  ComRef<FakeWebView> webview = make_com<FakeWebView>();
  ComRef<FakeController> controller = make_com<FakeController>(webview);
  ComRef<FakeEnvironment> environment = make_com<FakeEnvironment>(controller);
  test::EnvironmentRequest request;
  // Declared last and so destroyed first, while `ui` and the doubles it was given still exist.
  std::unique_ptr<WebViewHost> host;
};

TEST_F(WebViewDownloadsGlue, AsksForTheFileOnTheNextTurnThenShowsProgressUntilSaved) {
  EXPECT_TRUE(webview->subscribed().contains("DownloadStarting"));
  const Scratch scratch;
  const fs::path chosen = scratch / L"report.pdf";
  ui.answers.push_back(chosen);
  const auto args = start(L"C:\\Users\\me\\Downloads\\..\\Re:port?.pdf");
  // The engine's own UI is off and the engine waits; no dialog inside its
  // event.
  EXPECT_TRUE(args->handled);
  EXPECT_EQ(args->deferrals, 1);
  EXPECT_EQ(args->deferral->completed, 0);
  EXPECT_TRUE(ui.asked.empty());

  test::run_deferred();
  ASSERT_EQ(ui.asked.size(), 1u);
  EXPECT_EQ(ui.asked[0].folder, ui.folder);
  EXPECT_EQ(ui.asked[0].name, "Re_port_.pdf");
  EXPECT_EQ(ui.asked[0].title, "Save File");
  // The engine writes beside the chosen file, under a temporary name.
  ASSERT_TRUE(args->result_path_set);
  const fs::path temporary(*args->result_path_set);
  EXPECT_TRUE(is_temporary_for(temporary, chosen)) << temporary;
  EXPECT_FALSE(args->cancel);
  EXPECT_EQ(args->deferral->completed, 1);
  ASSERT_EQ(ui.rows.size(), 1u);
  EXPECT_EQ(ui.rows.begin()->second.text, "Downloading report.pdf: 0 bytes");

  auto& operation = *args->operation.get();
  operation.receive(5000);
  EXPECT_EQ(ui.rows.begin()->second.text, "Downloading report.pdf: 5.0 kB");
  EXPECT_EQ(ui.rows.begin()->second.fraction, std::nullopt);
  operation.total = 3'400'000;
  operation.receive(1'200'000);
  EXPECT_EQ(ui.rows.begin()->second.text, "Downloading report.pdf: 1.2 MB of 3.4 MB");
  ASSERT_TRUE(ui.rows.begin()->second.fraction);
  EXPECT_NEAR(*ui.rows.begin()->second.fraction, 1.2 / 3.4, 1e-9);

  operation.receive(3'400'000);
  write_file(temporary, "the whole file");
  operation.complete();
  EXPECT_TRUE(ui.rows.empty());
  ASSERT_EQ(ui.outcomes.size(), 1u);
  EXPECT_EQ(ui.outcomes[0].kind, DownloadOutcome::Kind::finished);
  EXPECT_EQ(ui.outcomes[0].file, chosen);
  EXPECT_EQ(read_file(chosen), "the whole file");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{L"report.pdf"});
  EXPECT_EQ(operation.listeners(), 0u);
  EXPECT_TRUE(args->unexpected().empty()) << args->unexpected().front();
  EXPECT_TRUE(operation.unexpected().empty()) << operation.unexpected().front();
}

// No answer is queued, so the fake dialog returns no choice. The deferral must still be completed,
// or the engine would wait on.
TEST_F(WebViewDownloadsGlue, ClosingTheDialogCancelsTheDownloadAsDeclined) {
  const auto args = start(L"C:\\Users\\me\\Downloads\\notes.txt");
  test::run_deferred();
  ASSERT_EQ(ui.asked.size(), 1u);
  EXPECT_TRUE(args->cancel);
  EXPECT_EQ(args->result_path_set, std::nullopt);
  EXPECT_EQ(args->deferral->completed, 1);
  EXPECT_TRUE(ui.rows.empty());
  ASSERT_EQ(ui.outcomes.size(), 1u);
  EXPECT_EQ(ui.outcomes[0].kind, DownloadOutcome::Kind::declined);
  // No folder was chosen, so the outcome carries just the suggested file name.
  EXPECT_EQ(ui.outcomes[0].file, fs::path("notes.txt"));
}

// Over a file the user chose to replace: cancelled from its row, or failed,
// the outcome says which, the file is as it was and nothing of the download
// stays beside it; complete, it takes the file's place.
TEST_F(WebViewDownloadsGlue, AFileReplacedStaysAsItWasUntilTheDownloadIsComplete) {
  const Scratch scratch;
  const fs::path chosen = scratch / L"kept.bin";
  const struct {
    const char* what;
    DownloadOutcome::Kind kind;
    const char* reason;
  } cases[] = {
      {"cancelled", DownloadOutcome::Kind::cancelled, ""},
      {"failed", DownloadOutcome::Kind::failed, "the network failed"},
      {"finished", DownloadOutcome::Kind::finished, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(chosen, "the user's own file");
    ui.answers.push_back(chosen);
    ui.outcomes.clear();
    const auto args = start(L"C:\\Users\\me\\Downloads\\kept.bin");
    test::run_deferred();
    ASSERT_EQ(ui.rows.size(), 1u);
    ASSERT_TRUE(args->result_path_set);
    const fs::path temporary(*args->result_path_set);
    // What the engine wrote so far, and its own partial file beside it.
    write_file(temporary, "half");
    write_file(engine_partial_file(temporary), "half");
    args->operation->receive(4);
    EXPECT_EQ(read_file(chosen), "the user's own file");
    switch (c.kind) {
      case DownloadOutcome::Kind::cancelled:
        ui.rows.begin()->second.cancel();
        EXPECT_EQ(args->operation->cancels, 1);
        break;
      case DownloadOutcome::Kind::failed:
        args->operation->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED);
        break;
      default:
        fs::remove(engine_partial_file(temporary));
        write_file(temporary, "the new file");
        args->operation->complete();
        break;
    }
    EXPECT_TRUE(ui.rows.empty());
    ASSERT_EQ(ui.outcomes.size(), 1u);
    EXPECT_EQ(ui.outcomes[0].kind, c.kind);
    EXPECT_EQ(ui.outcomes[0].file, chosen);
    EXPECT_EQ(ui.outcomes[0].reason, c.reason);
    EXPECT_EQ(read_file(chosen),
              c.kind == DownloadOutcome::Kind::finished ? "the new file" : "the user's own file");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{L"kept.bin"});
  }
}

// The temporary file: beside the chosen one, new for each download; put in
// place over what is there, or removed when that cannot be.
TEST(DownloadFiles, TemporaryBesideTheFileAndPutInPlaceInOneStep) {
  const Scratch scratch;
  const fs::path file = scratch / L"same.zip";
  const auto first = temporary_download_file(file);
  const auto second = temporary_download_file(file);
  EXPECT_TRUE(is_temporary_for(first, file)) << first;
  EXPECT_TRUE(is_temporary_for(second, file)) << second;
  EXPECT_NE(first, second);

  write_file(file, "old");
  write_file(first, "new");
  EXPECT_TRUE(put_download_in_place(first, file));
  EXPECT_EQ(read_file(file), "new");
  // Nothing at the temporary name (the engine put it elsewhere): the file
  // stays and the reason is told.
  const auto missing = put_download_in_place(second, file);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error_text().find("could not be put in place"), std::string::npos);
  EXPECT_EQ(read_file(file), "new");
  write_file(second, "left");
  write_file(engine_partial_file(second), "left");
  remove_download_leftovers(second);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{L"same.zip"});
}

// WebView2 tells of no frame nor gesture: a blob of another site is a
// frame's of that site, and the dialog's title names it.
TEST_F(WebViewDownloadsGlue, TheDialogNamesAnotherSiteThatMadeTheBlob) {
  const struct {
    const wchar_t* uri;
    const char* title;
  } cases[] = {
      {L"https://panel.kestor.test/report.pdf", "Save File"},
      {L"blob:https://panel.kestor.test/7a1e", "Save File"},
      {L"blob:https://other.kestor.test/7a1e", "Save File (asked by other.kestor.test)"},
  };
  for (const auto& c : cases) {
    ui.asked.clear();
    auto args = make_com<FakeDownloadStartingArgs>(L"C:\\x\\file.bin");
    args->operation->uri = c.uri;
    webview->raise<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", args.get());
    test::run_deferred();
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].title, c.title);
    EXPECT_TRUE(args->cancel);  // declined: no answer given
  }
}

// A download that follows a navigation is the navigation's: a frame's
// without the user is refused before any dialog; the title names another
// site that asks.
TEST_F(WebViewDownloadsGlue, AFramesNavigationToADownloadNeedsTheUser) {
  const struct {
    bool frame;
    bool user;
    const wchar_t* referrer;
    const char* title;  // null: refused
  } cases[] = {
      {false, false, L"https://panel.kestor.test/panel", "Save File"},
      {true, false, L"https://other.kestor.test/", nullptr},
      {true, false, L"https://panel.kestor.test/frame.html", nullptr},
      {true, true, L"https://panel.kestor.test/frame.html", "Save File"},
      {true, true, L"https://other.kestor.test/", "Save File (asked by other.kestor.test)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::utf8(c.referrer) + (c.frame ? " frame" : " top") +
                 (c.user ? " with the user" : ""));
    ui.asked.clear();
    auto navigation = make_com<test::FakeNavigationArgs>();
    navigation->uri = L"https://panel.kestor.test/attachment.bin";
    navigation->user_initiated = c.user;
    navigation->referrer = c.referrer;
    if (c.frame) {
      webview->frame_navigation_starting(navigation.get());
    } else {
      webview->navigation_starting(navigation.get());
    }
    auto args = make_com<FakeDownloadStartingArgs>(L"C:\\x\\attachment.bin");
    args->operation->uri = navigation->uri;
    webview->raise<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", args.get());
    if (c.title == nullptr) {
      EXPECT_TRUE(args->cancel);
      EXPECT_EQ(args->deferral->completed, 1);
    }
    test::run_deferred();
    ASSERT_EQ(ui.asked.size(), c.title != nullptr ? 1u : 0u);
    if (c.title != nullptr) {
      EXPECT_EQ(ui.asked[0].title, c.title);
    }
  }
}

// Two at once, to the same file: asked in turn, a row and a temporary file
// each; the one that completes is the file, the one that fails leaves it.
TEST_F(WebViewDownloadsGlue, TwoDownloadsAtOnceAskInTurnAndKeepARowEach) {
  const Scratch scratch;
  const fs::path same = scratch / L"same.zip";
  ui.answers.push_back(same);
  ui.answers.push_back(same);
  const auto first = start(L"C:\\x\\a.zip");
  const auto second = start(L"C:\\x\\b.zip");
  test::run_deferred();
  ASSERT_EQ(ui.asked.size(), 2u);
  EXPECT_EQ(ui.asked[0].name, "a.zip");
  EXPECT_EQ(ui.asked[1].name, "b.zip");
  ASSERT_TRUE(first->result_path_set && second->result_path_set);
  EXPECT_TRUE(is_temporary_for(*first->result_path_set, same));
  EXPECT_TRUE(is_temporary_for(*second->result_path_set, same));
  EXPECT_NE(*first->result_path_set, *second->result_path_set);
  ASSERT_EQ(ui.rows.size(), 2u);

  first->operation->total = 2000;
  first->operation->receive(1000);
  second->operation->receive(17);
  EXPECT_EQ(ui.rows.begin()->second.text, "Downloading same.zip: 1.0 kB of 2.0 kB");
  EXPECT_EQ(std::next(ui.rows.begin())->second.text, "Downloading same.zip: 17 bytes");

  write_file(*first->result_path_set, "first");
  first->operation->complete();
  ASSERT_EQ(ui.rows.size(), 1u);
  second->operation->receive(20);
  EXPECT_EQ(ui.rows.begin()->second.text, "Downloading same.zip: 20 bytes");
  write_file(*second->result_path_set, "sec");
  second->operation->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN);
  ASSERT_EQ(ui.outcomes.size(), 2u);
  EXPECT_EQ(ui.outcomes[0].kind, DownloadOutcome::Kind::finished);
  EXPECT_EQ(ui.outcomes[1].kind, DownloadOutcome::Kind::failed);
  EXPECT_EQ(ui.outcomes[1].reason, "the server refused access");
  EXPECT_TRUE(ui.rows.empty());
  EXPECT_EQ(read_file(same), "first");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{L"same.zip"});
}

// The window goes: a running download is cancelled with what it wrote, one
// that waits for its dialog is cancelled before it asks.
TEST_F(WebViewDownloadsGlue, ClosingCancelsRunningAndWaitingDownloads) {
  const Scratch scratch;
  const fs::path chosen = scratch / L"running.iso";
  write_file(chosen, "the user's own file");
  ui.answers.push_back(chosen);
  const auto running = start(L"C:\\x\\running.iso");
  test::run_deferred();
  ASSERT_TRUE(running->result_path_set);
  write_file(*running->result_path_set, "part");
  const auto waiting = start(L"C:\\x\\waiting.iso");

  host->close();
  EXPECT_EQ(running->operation->cancels, 1);
  EXPECT_EQ(read_file(chosen), "the user's own file");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{L"running.iso"});
  EXPECT_TRUE(waiting->cancel);
  EXPECT_EQ(waiting->deferral->completed, 1);
  EXPECT_EQ(waiting->operation->cancels, 0);
  test::run_deferred();
  EXPECT_EQ(ui.asked.size(), 1u);
  EXPECT_TRUE(ui.rows.empty());
  EXPECT_FALSE(webview->subscribed().contains("DownloadStarting"));
}

}  // namespace
}  // namespace kestor::win32
