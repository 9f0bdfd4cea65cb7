// SPDX-License-Identifier: MIT
// The downloads of a web view (shell/win32/webview_downloads.cpp) against
// test doubles of the engine's download objects and of the window's side.
#include <windows.h>

#include <cstdint>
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
  std::optional<fs::path> choose_download_file(const fs::path& in,
                                               const std::string& name) override {
    // Recorded before the answers are looked at, so a dialog closed without a choice still counts
    // as asked.
    asked.push_back({in, name});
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
    // at() throws for an id that was never added or is already removed, so a late update cannot
    // quietly bring a row back.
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
  // The path is the same in each run, so leftovers of an aborted run are cleared first. Only one
  // Scratch may be alive at a time, as a second would empty the first one's folder.
  Scratch() : m_path(fs::temp_directory_path() / L"kestor-downloads-test") {
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~Scratch() {
    // With an error code remove_all reports failure instead of throwing, which would end the
    // process if it happened in this destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  fs::path operator/(const wchar_t* name) const { return m_path / name; }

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

// Builds a web view host over the fake loader, environment and controller, with `ui` as the
// window's side. Tests raise DownloadStarting through start(), run the deferred tasks to let the
// dialog step happen, then drive the fake operation and read what reached `ui`.
class WebViewDownloadsGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    WebViewEvents events;
    // As the backend's dispatch: the loop's next turn.
    events.run_on_ui = [](std::function<void()> task) { test::defer(std::move(task)); };
    events.downloads = &ui;
    manifest::WindowConfig config;
    config.label = "main";
    WebViewSetup setup;
    setup.url = "https://panel.kestor.test/panel";
    auto made = create_webview_with(test::fake_loader(request, environment), parent, config, setup,
                                    std::move(events), nullptr);
    // The loader completes through the message loop, so creation needs this run before a test can
    // raise events.
    test::run_deferred();
    ASSERT_TRUE(made) << made.error_text();
    host = std::move(*made);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, and then there is no host. After the closing test this
    // is a second close(), which therefore has to be harmless.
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
  const fs::path chosen = L"D:\\Saved\\report.pdf";
  ui.answers.push_back(chosen);
  const auto args = start(L"C:\\Users\\me\\Downloads\\..\\Re:port?.pdf");
  // The engine's own UI is off and the engine waits; no dialog inside its
  // event.
  EXPECT_TRUE(args->handled);
  EXPECT_EQ(args->deferrals, 1);
  // Completing the deferral would let the engine go on before a file is chosen.
  EXPECT_EQ(args->deferral->completed, 0);
  EXPECT_TRUE(ui.asked.empty());

  test::run_deferred();
  ASSERT_EQ(ui.asked.size(), 1u);
  EXPECT_EQ(ui.asked[0].folder, ui.folder);
  // Only the last part of the suggested path is used, with characters a file name cannot hold
  // replaced: "Re:port?.pdf" becomes "Re_port_.pdf". The folder comes from download_folder(), not
  // from the suggestion.
  EXPECT_EQ(ui.asked[0].name, "Re_port_.pdf");
  EXPECT_EQ(args->result_path_set, chosen.wstring());
  EXPECT_FALSE(args->cancel);
  EXPECT_EQ(args->deferral->completed, 1);
  ASSERT_EQ(ui.rows.size(), 1u);
  // The row takes its name from the chosen file, not the suggested one, and appears before any
  // bytes arrive.
  EXPECT_EQ(ui.rows.begin()->second.text, "Downloading report.pdf: 0 bytes");

  auto& operation = *args->operation.get();
  operation.receive(5000);
  // Units are decimal with one digit after the point: 5000 bytes are 5.0 kB. Without a known total
  // there is neither an "of" part nor a fraction.
  EXPECT_EQ(ui.rows.begin()->second.text, "Downloading report.pdf: 5.0 kB");
  EXPECT_EQ(ui.rows.begin()->second.fraction, std::nullopt);
  // The total becomes known midway, and the next progress event must pick it up: 1.2 MB of 3.4 MB
  // is a fraction of about 0.353.
  operation.total = 3'400'000;
  operation.receive(1'200'000);
  EXPECT_EQ(ui.rows.begin()->second.text, "Downloading report.pdf: 1.2 MB of 3.4 MB");
  ASSERT_TRUE(ui.rows.begin()->second.fraction);
  EXPECT_NEAR(*ui.rows.begin()->second.fraction, 1.2 / 3.4, 1e-9);

  operation.receive(3'400'000);
  operation.complete();
  EXPECT_TRUE(ui.rows.empty());
  ASSERT_EQ(ui.outcomes.size(), 1u);
  EXPECT_EQ(ui.outcomes[0].kind, DownloadOutcome::Kind::finished);
  EXPECT_EQ(ui.outcomes[0].file, chosen);
  // A finished download must drop its handlers from the operation.
  EXPECT_EQ(operation.listeners(), 0u);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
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

// Cancelled from its row, or failed: the outcome says which, and what the
// engine left under the chosen name (or beside it) is gone.
TEST_F(WebViewDownloadsGlue, CancelledFromTheRowOrFailedLeavesNoFile) {
  const Scratch scratch;
  const struct {
    const wchar_t* name;
    bool from_row;
    DownloadOutcome::Kind kind;
    const char* reason;
  } cases[] = {
      {L"cancelled.bin", true, DownloadOutcome::Kind::cancelled, ""},
      {L"failed.bin", false, DownloadOutcome::Kind::failed, "the network failed"},
  };
  for (const auto& c : cases) {
    const fs::path chosen = scratch / c.name;
    auto partial = chosen;
    // += appends to the name itself, giving "cancelled.bin.crdownload" beside the chosen file; /=
    // would name something inside it.
    partial += L".crdownload";
    ui.answers.push_back(chosen);
    ui.outcomes.clear();
    const auto args = start(std::wstring(L"C:\\Users\\me\\Downloads\\") + c.name);
    test::run_deferred();
    ASSERT_EQ(ui.rows.size(), 1u);
    // What the engine wrote before it stopped.
    write_file(chosen, "half");
    // Both files are written after the choice was made, so neither counts as a file the user chose
    // to replace.
    write_file(partial, "half");
    args->operation->receive(4);
    if (c.from_row) {
      ui.rows.begin()->second.cancel();
      EXPECT_EQ(args->operation->cancels, 1);
    } else {
      args->operation->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED);
    }
    // No run_deferred() comes before these checks: the row, the outcome and the files must be
    // settled within the cancel or interrupt call.
    EXPECT_TRUE(ui.rows.empty());
    ASSERT_EQ(ui.outcomes.size(), 1u);
    EXPECT_EQ(ui.outcomes[0].kind, c.kind);
    EXPECT_EQ(ui.outcomes[0].file, chosen);
    EXPECT_EQ(ui.outcomes[0].reason, c.reason);
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_FALSE(fs::exists(partial));
  }
}

// What an unfinished download removes: anything it wrote under the chosen
// name, never the file the user chose to replace while the engine left it
// as it was.
TEST(UnfinishedDownload, RemovesWhatTheEngineWroteAndKeepsTheUntouchedFileItReplaced) {
  const Scratch scratch;
  const struct {
    const char* what;
    std::optional<std::string> before;  // the file there when chosen
    std::optional<std::string> after;   // the file there when it ended
    bool removed;
  } cases[] = {
      {"nothing there", std::nullopt, std::nullopt, false},
      {"written by the engine", std::nullopt, "half", true},
      {"replaced file untouched", "old content", std::nullopt, false},
      {"replaced file overwritten", "old content", "new", true},
  };
  for (const auto& c : cases) {
    const fs::path file = scratch / L"target.dat";
    std::error_code ignored;
    // Clears what the previous case left, since all cases share one file name.
    fs::remove(file, ignored);
    if (c.before) write_file(file, *c.before);
    // Taken before the engine's write, as at the moment of choosing; empty when no file is there.
    // The later comparison depends on this order.
    const auto before = file_stamp(file);
    EXPECT_EQ(before.has_value(), c.before.has_value()) << c.what;
    if (c.after) write_file(file, *c.after);
    EXPECT_EQ(remove_unfinished_download(file, before), c.removed) << c.what;
    // A file remains only if one was there before and it was not removed. The overwritten case had
    // "old content" but was removed, so nothing is left, not even the old file.
    EXPECT_EQ(fs::exists(file), c.before.has_value() && !c.removed) << c.what;
    if (c.before && !c.removed) {
      EXPECT_EQ(read_file(file), *c.before) << c.what;
    }
  }
  // A folder under the name is never a download's.
  fs::create_directories(scratch / L"folder");
  // An empty stamp says nothing was there at the choice, the case in which a written file is
  // removed; a folder must survive even then.
  EXPECT_FALSE(remove_unfinished_download(scratch / L"folder", std::nullopt));
  EXPECT_TRUE(fs::is_directory(scratch / L"folder"));
}

TEST_F(WebViewDownloadsGlue, TwoDownloadsAtOnceAskInTurnAndKeepARowEach) {
  ui.answers.push_back(fs::path(L"D:\\a.zip"));
  ui.answers.push_back(fs::path(L"D:\\b.zip"));
  const auto first = start(L"C:\\x\\a.zip");
  // Both start before the loop runs, so two dialogs are pending at once and the queued answers
  // must go to them in starting order.
  const auto second = start(L"C:\\x\\b.zip");
  test::run_deferred();
  ASSERT_EQ(ui.asked.size(), 2u);
  EXPECT_EQ(ui.asked[0].name, "a.zip");
  EXPECT_EQ(ui.asked[1].name, "b.zip");
  EXPECT_EQ(first->result_path_set, L"D:\\a.zip");
  EXPECT_EQ(second->result_path_set, L"D:\\b.zip");
  ASSERT_EQ(ui.rows.size(), 2u);

  first->operation->total = 2000;
  first->operation->receive(1000);
  // Only the first operation has a total, so its row alone shows "of"; counts under 1000 are shown
  // in plain bytes.
  second->operation->receive(17);
  ASSERT_NE(ui.row_of("a.zip"), nullptr);
  ASSERT_NE(ui.row_of("b.zip"), nullptr);
  EXPECT_EQ(ui.row_of("a.zip")->text, "Downloading a.zip: 1.0 kB of 2.0 kB");
  EXPECT_EQ(ui.row_of("b.zip")->text, "Downloading b.zip: 17 bytes");

  first->operation->complete();
  ASSERT_EQ(ui.rows.size(), 1u);
  EXPECT_NE(ui.row_of("b.zip"), nullptr);
  // The end of the first download must leave the second one's row and handlers working.
  second->operation->receive(20);
  EXPECT_EQ(ui.row_of("b.zip")->text, "Downloading b.zip: 20 bytes");
  second->operation->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN);
  ASSERT_EQ(ui.outcomes.size(), 2u);
  EXPECT_EQ(ui.outcomes[0].kind, DownloadOutcome::Kind::finished);
  EXPECT_EQ(ui.outcomes[1].kind, DownloadOutcome::Kind::failed);
  EXPECT_EQ(ui.outcomes[1].reason, "the server refused access");
  EXPECT_TRUE(ui.rows.empty());
}

// The window goes: a running download is cancelled with what it wrote, one
// that waits for its dialog is cancelled before it asks.
TEST_F(WebViewDownloadsGlue, ClosingCancelsRunningAndWaitingDownloads) {
  const Scratch scratch;
  const fs::path chosen = scratch / L"running.iso";
  ui.answers.push_back(chosen);
  const auto running = start(L"C:\\x\\running.iso");
  test::run_deferred();
  write_file(chosen, "part");
  // Started after the last run_deferred(), so its dialog is still pending when the host closes.
  const auto waiting = start(L"C:\\x\\waiting.iso");

  host->close();
  EXPECT_EQ(running->operation->cancels, 1);
  EXPECT_FALSE(fs::exists(chosen));
  // A waiting download is cancelled through its event arguments and released by its deferral; the
  // operation itself is not cancelled, unlike the running one's.
  EXPECT_TRUE(waiting->cancel);
  EXPECT_EQ(waiting->deferral->completed, 1);
  EXPECT_EQ(waiting->operation->cancels, 0);
  // Runs the ask that was still queued at closing: it must find its download gone, so the count
  // stays at the one dialog of the running download.
  test::run_deferred();
  EXPECT_EQ(ui.asked.size(), 1u);
  EXPECT_TRUE(ui.rows.empty());
  EXPECT_FALSE(webview->subscribed().contains("DownloadStarting"));
}

}  // namespace
}  // namespace kestor::win32
