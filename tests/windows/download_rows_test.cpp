// SPDX-License-Identifier: MIT
// A window's download rows (shell/win32/download_rows.cpp) in a real window
// on a display (under wine and Xvfb), with a fake web view.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/download_rows.hpp"
#include "shell/win32/win32_backend.hpp"

namespace kestor::win32 {
namespace {

namespace fs = std::filesystem;

// Checks that download rows take their place between a window's notices and its web view, and that
// the save dialog returns the path it offered. The first test builds a real window around
// FakeHost. The factory given to the backend stores the web view's events in HostLog, which is how
// the test reaches the window's download interface, and the host writes back the bounds the window
// gives it. Rows are then found and measured through plain window calls. The second test runs the
// dialog on the main thread and answers it from another.
struct HostLog {
  WebViewEvents events;
  RECT bounds{};
};

class FakeHost final : public WebViewHost {
 public:
  // The window owns the host, so what the test wants to read lives in a log shared by both.
  explicit FakeHost(std::shared_ptr<HostLog> log) : m_log(std::move(log)) {}
  std::string url() const override { return {}; }
  void evaluate_script(std::string) override {}
  void load_url(std::string) override {}
  void reload() override {}
  // The top edge recorded here shows how much height the notices and rows take above the web view.
  void set_bounds(const RECT& bounds) override { m_log->bounds = bounds; }
  void set_visible(bool) override {}
  void focus() override {}
  WebProcessState process_state() const override { return WebProcessState::responsive; }
  Result<void> toggle_devtools() override { return {}; }
  void close() override {}

 private:
  std::shared_ptr<HostLog> m_log;
};

class Handler final : public LoopHandler {
 public:
  void on_ready() override {}
  void on_message(Window&, InboundMessage, Responder respond) override { respond("null"); }
  bool on_navigation(Window&, const Navigation&) override { return true; }
  fs::path download_folder(Window&) override { return L"C:\\Users\\me\\Downloads"; }
  void on_download_ended(Window& window, const DownloadOutcome& outcome) override {
    // Keeps the label beside the outcome, so a test can see which window the ended download was
    // reported for.
    ended.push_back({std::string(window.label()), outcome});
  }
  std::vector<std::pair<std::string, DownloadOutcome>> ended;
};

// The rows of `window`, top to bottom.
std::vector<HWND> rows_of(HWND window) {
  std::vector<HWND> rows;
  // The search goes through the children in Z order, which need not match their places on screen;
  // hence the sort by top edge below.
  for (HWND child = FindWindowExW(window, nullptr, L"KestorDownload", nullptr); child != nullptr;
       child = FindWindowExW(window, child, L"KestorDownload", nullptr))
    rows.push_back(child);
  std::sort(rows.begin(), rows.end(), [](HWND a, HWND b) {
    RECT ra{}, rb{};
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.top < rb.top;
  });
  return rows;
}

std::wstring text_of(HWND row) {
  HWND text = FindWindowExW(row, nullptr, L"Static", nullptr);
  wchar_t buffer[256]{};
  // Without a text control the buffer stays zeroed and the result is empty. Longer text is cut to
  // 255 characters and a terminator.
  if (text != nullptr) GetWindowTextW(text, buffer, 256);
  return buffer;
}

LRESULT progress_of(HWND row) {
  return SendMessageW(FindWindowExW(row, nullptr, PROGRESS_CLASSW, nullptr), PBM_GETPOS, 0, 0);
}

TEST(DownloadRows, StackBelowTheNoticesAboveTheWebViewAndCancelTheirOwnDownload) {
  auto log = std::make_shared<HostLog>();
  auto backend = make_win32_backend(
      [log](HWND, const manifest::WindowConfig&, const WebViewSetup&,
            WebViewEvents events) -> Result<std::unique_ptr<WebViewHost>> {
        // The only way to the events: the backend passes them to the factory, and the test picks
        // them up from the log once the window is made.
        log->events = std::move(events);
        return std::unique_ptr<WebViewHost>(std::make_unique<FakeHost>(log));
      },
      [] {
        // Reports an engine as present, so the test does not depend on one being installed.
        EngineProbe probe;
        probe.engine_name = "WebView2";
        probe.available = true;
        return probe;
      });
  ASSERT_TRUE(backend->create_event_loop().ok());
  Handler handler;
  manifest::WindowConfig config;
  config.label = "main";
  config.width = 1000;
  config.height = 700;
  WebViewSetup setup;
  setup.url = "https://panel.kestor.test/panel";
  auto made = backend->create_window(config, setup, handler);
  ASSERT_TRUE(made) << made.error_text();
  auto& window = dynamic_cast<Win32WebWindow&>(**made);
  DownloadUi* ui = log->events.downloads;
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->download_folder(), fs::path(L"C:\\Users\\me\\Downloads"));

  window.show_notice({"notice", NoticeKind::info, "A notice", {}});
  // With only the notice up, the web view starts right below it. This is the line the first row
  // must touch, and the one the web view must return to at the end.
  const LONG notice = log->bounds.top;
  ASSERT_GT(notice, 0);
  int first_cancels = 0;
  int second_cancels = 0;
  ui->add_download_row(1, [&] { ++first_cancels; });
  ui->add_download_row(2, [&] { ++second_cancels; });
  // A known fraction sets the bar, and 0.5 is read back below as position 500. With no fraction
  // the bar runs as a marquee instead.
  ui->update_download_row(1, "Downloading a.zip: 1.0 kB of 2.0 kB", 0.5);
  ui->update_download_row(2, "Downloading b.zip: 17 bytes", std::nullopt);

  auto rows = rows_of(window.hwnd());
  ASSERT_EQ(rows.size(), 2u);
  RECT first{};
  GetWindowRect(rows[0], &first);
  // Treats the rectangle as two points and moves both from screen to client coordinates, the ones
  // the web view's bounds are given in. Without this the comparison would depend on where the
  // window stands.
  MapWindowPoints(nullptr, window.hwnd(), reinterpret_cast<POINT*>(&first), 2);
  const LONG row_height = first.bottom - first.top;
  EXPECT_EQ(first.top, notice);
  EXPECT_GT(row_height, 0);
  // Both rows have the same height, so the web view is pushed down by exactly two of them.
  EXPECT_EQ(log->bounds.top, notice + 2 * row_height);
  EXPECT_EQ(text_of(rows[0]), L"Downloading a.zip: 1.0 kB of 2.0 kB");
  EXPECT_EQ(text_of(rows[1]), L"Downloading b.zip: 17 bytes");
  EXPECT_EQ(progress_of(rows[0]), 500);
  EXPECT_NE(
      GetWindowLongPtrW(FindWindowExW(rows[1], nullptr, PROGRESS_CLASSW, nullptr), GWL_STYLE) &
          PBS_MARQUEE,
      0);

  // The second row's button cancels the second download only.
  HWND cancel = FindWindowExW(rows[1], nullptr, L"Button", L"Cancel");
  ASSERT_NE(cancel, nullptr);
  // Sent, not posted: the click has been handled when the call returns, so the counters can be
  // read straight away.
  SendMessageW(cancel, BM_CLICK, 0, 0);
  EXPECT_EQ(second_cancels, 1);
  EXPECT_EQ(first_cancels, 0);

  ui->remove_download_row(2);
  EXPECT_EQ(rows_of(window.hwnd()).size(), 1u);
  // The web view moves up by the one row that went; the notice and the first row keep their
  // places.
  EXPECT_EQ(log->bounds.top, notice + row_height);
  DownloadOutcome outcome;
  outcome.file = L"C:\\Users\\me\\Downloads\\a.zip";
  ui->remove_download_row(1);
  ui->download_ended(outcome);
  // With both rows gone, only the notice is left above the web view.
  EXPECT_EQ(log->bounds.top, notice);
  ASSERT_EQ(handler.ended.size(), 1u);
  EXPECT_EQ(handler.ended[0].first, "main");
  EXPECT_EQ(handler.ended[0].second.file, outcome.file);
  window.destroy();
}

// The real save dialog, titled as asked, answered from another thread as a user would with
// Enter: it offers the name in the folder and hands back the whole path.
TEST(SaveDialog, OffersTheNameInTheFolderAndReturnsThePathChosen) {
  // The shell's file dialog is a COM object and needs this thread initialized. SUCCEEDED also
  // accepts S_FALSE, the result when that was done before.
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  const fs::path folder = fs::temp_directory_path() / L"kestor-save-dialog";
  fs::create_directories(folder);
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                               300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  std::wstring offered;
  // The dialog blocks the calling thread until it is answered, so the user's part has to run on a
  // thread started beforehand.
  std::thread user([&] {
    HWND dialog = nullptr;
    // A watchdog, not a measure: the dialog shows within moments.
    for (int i = 0; i < 200 && dialog == nullptr; ++i) {
      // At most 200 rounds of 50 ms, about 10 seconds in all.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      dialog = FindWindowW(nullptr, L"Save File (asked by other.kestor.test)");
    }
    if (dialog == nullptr) return;
    for (HWND edit = FindWindowExW(dialog, nullptr, L"Edit", nullptr); edit != nullptr;
         edit = FindWindowExW(dialog, edit, L"Edit", nullptr)) {
      wchar_t text[260]{};
      SendMessageW(edit, WM_GETTEXT, 260, reinterpret_cast<LPARAM>(text));
      // There may be several edit controls; the last one with any text is taken as the file name.
      if (*text != 0) offered = text;
    }
    // Posted, so this thread does not wait while the dialog closes.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  const auto chosen =
      run_save_dialog(owner, folder, "report 1.pdf", "Save File (asked by other.kestor.test)");
  // Joined before offered is read, as the other thread writes it without a lock.
  user.join();
  DestroyWindow(owner);
  EXPECT_EQ(offered, L"report 1.pdf");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, folder / L"report 1.pdf");
  std::error_code ignored;
  // The error code overload does not throw, so a failed cleanup cannot fail the test.
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kestor::win32
