// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/engine/engine.hpp"
#include "shell/win32/download_ui.hpp"

namespace kestor::win32 {

// The native save dialog (IFileSaveDialog), modal to `owner`, titled
// `title`: `name` offered in `folder` (when it exists), a prompt before
// replacing a file, file system paths only. The file chosen, or nothing when
// the dialog was closed or could not be shown. Runs a message loop of its
// own.
std::optional<std::filesystem::path> run_save_dialog(HWND owner,
                                                     const std::filesystem::path& folder,
                                                     const std::string& name,
                                                     const std::string& title);

// A window's side of its downloads: one native row per running download
// across the top of the client area (below the notices), each with its
// progress line, a progress bar and "Cancel"; the save dialog; the outcome
// passed on. The owner lays the rows out and puts the web view below them.
// UI thread.
class DownloadRows final : public DownloadUi {
 public:
  struct Hooks {
    std::function<std::filesystem::path()> folder;
    // The save dialog; run_save_dialog() on the parent when not given.
    std::function<std::optional<std::filesystem::path>(
        const std::filesystem::path& folder, const std::string& name, const std::string& title)>
        choose;
    std::function<void(const DownloadOutcome& outcome)> ended;
    // A row came or went: the owner lays out again.
    std::function<void()> changed;
  };

  DownloadRows(HWND parent, Hooks hooks);
  ~DownloadRows() override;
  DownloadRows(const DownloadRows&) = delete;
  DownloadRows& operator=(const DownloadRows&) = delete;

  std::filesystem::path download_folder() override;
  std::optional<std::filesystem::path> choose_download_file(const std::filesystem::path& folder,
                                                            const std::string& name,
                                                            const std::string& title) override;
  void add_download_row(std::uint64_t id, std::function<void()> cancel) override;
  void update_download_row(std::uint64_t id, const std::string& text,
                           std::optional<double> fraction) override;
  void remove_download_row(std::uint64_t id) override;
  void download_ended(const DownloadOutcome& outcome) override;

  // Places the rows from `top` down, `width` wide at `dpi`; returns the
  // height they take.
  int layout(int top, int width, UINT dpi);
  std::size_t size() const { return m_rows.size(); }

 private:
  struct Row;
  static LRESULT CALLBACK row_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void update_font(UINT dpi);

  HWND m_parent;
  Hooks m_hooks;
  UINT m_dpi = 0;
  HFONT m_font = nullptr;
  std::vector<std::unique_ptr<Row>> m_rows;
};

// The download rows of `window` in `parent`: its folder asked of and its
// outcomes told to `handler`, the real save dialog; `changed` lays the
// window out again.
std::unique_ptr<DownloadRows> make_download_rows(HWND parent, LoopHandler& handler, Window& window,
                                                 std::function<void()> changed);

}  // namespace kestor::win32
