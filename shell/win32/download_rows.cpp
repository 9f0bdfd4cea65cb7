// SPDX-License-Identifier: MIT
#include "shell/win32/download_rows.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "base/held_exception.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/com_support.hpp"
#include "shell/win32/strip_support.hpp"
#include "shell/win32/window_geometry.hpp"

namespace kestor::win32 {
namespace {

// Draws a window's running downloads as native child windows and runs the save dialog for them.
// The download glue adds, updates and removes rows by id; adding or removing one runs the
// `changed` hook, on which the owner is to call layout() to give the rows their places. Each row
// window finds its Row through the pointer stored in its user data, and row_proc handles painting,
// the Cancel click and the window's destruction there. All rows share one font, remade when the
// DPI changes, so it must outlive the controls that use it.
constexpr wchar_t row_class[] = L"KestorDownload";
// The child id given to each row's button; it comes back in the low word of WM_COMMAND. Rows can
// share it because each button reports to its own row window.
constexpr int cancel_button_id = 1000;
// The progress bar's range: fine enough for a smooth bar.
constexpr int progress_steps = 1000;

// Sizes in DIPs.
constexpr double row_height = 44;
// Text, half a padding and the bar stack to 18 + 4 + 8 = 30, which leaves 7 above and below in a
// row of 44.
constexpr double padding = 8;
constexpr double text_height = 18;
constexpr double bar_height = 8;
constexpr double button_height = 28;
constexpr double button_width = 80;

const COLORREF row_background = RGB(0xF3, 0xF3, 0xF3);

}  // namespace

// COM must be initialised on the calling thread, or the dialog cannot be created and nothing is
// returned. A failure in any step that yields the path also ends as nothing, so a caller cannot
// tell it from a cancelled dialog.
std::optional<std::filesystem::path> run_save_dialog(HWND owner,
                                                     const std::filesystem::path& folder,
                                                     const std::string& name,
                                                     const std::string& title) {
  ComRef<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put()))) ||
      !dialog)
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  // The flags are added to the dialog's defaults, which a bare SetOptions would drop.
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN |
                     FOS_PATHMUSTEXIST);
  const auto wide_title = windows::widen(title);
  dialog->SetTitle(wide_title.c_str());
  const auto wide_name = windows::widen(name);
  dialog->SetFileName(wide_name.c_str());
  std::error_code error;
  // The error_code overload keeps an unreadable or missing folder from throwing; the dialog then
  // opens where it chooses itself.
  if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
    ComRef<IShellItem> place;
    if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(place.put()))) &&
        place)
      dialog->SetFolder(place.get());
  }
  // Closing the dialog without a choice is reported as a failed HRESULT too.
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  ComRef<IShellItem> result;
  if (FAILED(dialog->GetResult(result.put())) || !result) return std::nullopt;
  wchar_t* raw = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &raw)) || raw == nullptr)
    return std::nullopt;
  const CoTaskText path(raw);
  return std::filesystem::path(path.get());
}

// The window keeps a raw pointer to its Row, so a Row must stay at one address: m_rows holds it by
// unique_ptr and may grow freely.
struct DownloadRows::Row {
  std::uint64_t id = 0;
  std::function<void()> cancel;
  HWND window = nullptr;  // null once the system destroyed it
  HWND text = nullptr;
  HWND bar = nullptr;
  HWND button = nullptr;
  HBRUSH brush = nullptr;

  ~Row() {
    // Destroying the window takes its child controls along and runs row_proc's WM_NCDESTROY before
    // returning, which still writes to this Row. The brush goes last because the window paints
    // with it. When the parent was destroyed first, `window` is already null and only the brush is
    // left to free.
    if (window != nullptr) DestroyWindow(window);
    if (brush != nullptr) DeleteObject(brush);
  }
};

DownloadRows::DownloadRows(HWND parent, Hooks hooks) : m_parent(parent), m_hooks(std::move(hooks)) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  register_strip_class(row_class, row_proc);
}

DownloadRows::~DownloadRows() {
  // The controls must be gone before the font they draw with is deleted.
  m_rows.clear();
  if (m_font != nullptr) DeleteObject(m_font);
}

std::filesystem::path DownloadRows::download_folder() {
  return m_hooks.folder ? m_hooks.folder() : std::filesystem::path();
}

std::optional<std::filesystem::path> DownloadRows::choose_download_file(
    const std::filesystem::path& folder, const std::string& name, const std::string& title) {
  if (m_hooks.choose) return m_hooks.choose(folder, name, title);
  // Nothing of this object is touched once the dialog has run: the window
  // may be gone by then.
  HWND owner = m_parent;
  if (owner == nullptr || !IsWindow(owner)) return std::nullopt;
  return run_save_dialog(owner, folder, name, title);
}

void DownloadRows::update_font(UINT dpi) {
  if (dpi == m_dpi && m_font != nullptr) return;
  HFONT font = message_font(dpi);
  // The old font and m_dpi stay as they were, so the next call tries again.
  if (font == nullptr) return;
  for (auto& row : m_rows) {
    if (row->text != nullptr) SendMessageW(row->text, WM_SETFONT, WPARAM(font), FALSE);
    if (row->button != nullptr) SendMessageW(row->button, WM_SETFONT, WPARAM(font), FALSE);
  }
  // Only now has each control been given the new font, so nothing still draws with the old one.
  if (m_font != nullptr) DeleteObject(m_font);
  m_font = font;
  m_dpi = dpi;
}

void DownloadRows::add_download_row(std::uint64_t id, std::function<void()> cancel) {
  if (m_font == nullptr) update_font(GetDpiForWindow(m_parent));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  auto row = std::make_unique<Row>();
  row->id = id;
  row->cancel = std::move(cancel);
  // Made before the window, whose messages may ask for it as soon as it is created.
  row->brush = CreateSolidBrush(row_background);
  row->window = CreateWindowExW(0, row_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                                0, m_parent, nullptr, instance, row.get());
  if (row->window != nullptr) {
    row->text = CreateWindowExW(0, L"STATIC", L"",
                                WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0,
                                0, 0, 0, row->window, nullptr, instance, nullptr);
    row->bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                               row->window, nullptr, instance, nullptr);
    SendMessageW(row->bar, PBM_SETRANGE32, 0, progress_steps);
    row->button = CreateWindowExW(
        0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
        row->window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(cancel_button_id)), instance,
        nullptr);
    const auto font = WPARAM(m_font);
    if (row->text != nullptr) SendMessageW(row->text, WM_SETFONT, font, FALSE);
    if (row->button != nullptr) SendMessageW(row->button, WM_SETFONT, font, FALSE);
  }
  // A row whose window could not be made is kept as well: its id stays known and layout() gives it
  // no space.
  m_rows.push_back(std::move(row));
  if (m_hooks.changed) m_hooks.changed();
}

void DownloadRows::update_download_row(std::uint64_t id, const std::string& text,
                                       std::optional<double> fraction) {
  const auto it =
      std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& row) { return row->id == id; });
  if (it == m_rows.end()) return;
  Row& row = **it;
  if (row.text != nullptr) SetWindowTextW(row.text, windows::widen(text).c_str());
  if (row.bar == nullptr) return;
  // A size not known: the bar runs to and fro.
  const LONG_PTR style = GetWindowLongPtrW(row.bar, GWL_STYLE);
  if (!fraction) {
    // Switched only on a change of mode, so that repeated updates do not restart the animation.
    if ((style & PBS_MARQUEE) == 0) {
      SetWindowLongPtrW(row.bar, GWL_STYLE, style | PBS_MARQUEE);
      SendMessageW(row.bar, PBM_SETMARQUEE, TRUE, 0);
    }
    return;
  }
  if ((style & PBS_MARQUEE) != 0) {
    SendMessageW(row.bar, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(row.bar, GWL_STYLE, style & ~LONG_PTR{PBS_MARQUEE});
  }
  // A share of 0.4567 becomes position 457 of 1000.
  SendMessageW(row.bar, PBM_SETPOS, static_cast<WPARAM>(std::lround(*fraction * progress_steps)),
               0);
}

void DownloadRows::remove_download_row(std::uint64_t id) {
  // Erasing the Row destroys its window. An unknown id removes nothing and causes no new layout.
  const auto removed = std::erase_if(m_rows, [&](const auto& row) { return row->id == id; });
  if (removed > 0 && m_hooks.changed) m_hooks.changed();
}

void DownloadRows::download_ended(const DownloadOutcome& outcome) {
  if (m_hooks.ended) m_hooks.ended(outcome);
}

int DownloadRows::layout(int top, int width, UINT dpi) {
  update_font(dpi);
  const int height = dips_to_pixels(row_height, dpi);
  const int pad = dips_to_pixels(padding, dpi);
  const int text_h = dips_to_pixels(text_height, dpi);
  const int bar_h = dips_to_pixels(bar_height, dpi);
  const int button_h = dips_to_pixels(button_height, dpi);
  const int button_w = dips_to_pixels(button_width, dpi);
  int taken = 0;
  for (const auto& row : m_rows) {
    // A row without a window takes no height, so the next one moves up. At 96 DPI two rows from
    // `top` 30 lie at 30 and 74, and 88 is returned.
    if (row->window == nullptr) continue;
    SetWindowPos(row->window, nullptr, 0, top + taken, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // With a width of 600 at 96 DPI the button starts at 512 and the column is 496 wide, from 8 to
    // 504, one padding short of the button. In a very narrow window the column shrinks to 0 rather
    // than going negative.
    const int right = width - pad - button_w;
    const int column = std::max(0, right - 2 * pad);
    const int stack = text_h + pad / 2 + bar_h;
    const int first = std::max(0, (height - stack) / 2);
    if (row->text != nullptr)
      SetWindowPos(row->text, nullptr, pad, first, column, text_h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (row->bar != nullptr)
      SetWindowPos(row->bar, nullptr, pad, first + text_h + pad / 2, column, bar_h,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (row->button != nullptr)
      SetWindowPos(row->button, nullptr, right, (height - button_h) / 2, button_w, button_h,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    taken += height;
  }
  return taken;
}

LRESULT CALLBACK DownloadRows::row_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // add_download_row() passes the Row as the creation parameter. Messages before this one, and
  // after WM_NCDESTROY clears the pointer, find no Row and get the default handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* row = reinterpret_cast<Row*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (row == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_ERASEBKGND: {
      RECT area{};
      GetClientRect(window, &area);
      FillRect(reinterpret_cast<HDC>(wparam), &area, row->brush);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      SetBkColor(reinterpret_cast<HDC>(wparam), row_background);
      // The system paints the control's background with this brush but does not own it; the Row
      // frees it.
      return reinterpret_cast<LRESULT>(row->brush);
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == cancel_button_id) {
        // Cancelling may end the download and free the row: nothing of it
        // is touched after.
        auto cancel = row->cancel;
        // The call goes through the local copy because removing the row destroys row->cancel while
        // the function is still running.
        if (cancel) guarded([&] { cancel(); });
        return 0;
      }
      break;
    // The last message a window gets, sent also when the parent is destroyed while the Row lives
    // on. Null handles make later updates and layouts skip the row and keep ~Row from destroying
    // the window a second time.
    case WM_NCDESTROY:
      row->window = nullptr;
      row->text = nullptr;
      row->bar = nullptr;
      row->button = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::unique_ptr<DownloadRows> make_download_rows(HWND parent, LoopHandler& handler, Window& window,
                                                 std::function<void()> changed) {
  // The hooks hold `handler` and `window` by reference, so both must outlive the returned object.
  // The empty `choose` selects run_save_dialog().
  return std::make_unique<DownloadRows>(
      parent,
      DownloadRows::Hooks{.folder = [&handler, &window] { return handler.download_folder(window); },
                          .choose = {},
                          .ended =
                              [&handler, &window](const DownloadOutcome& outcome) {
                                handler.on_download_ended(window, outcome);
                              },
                          .changed = std::move(changed)});
}

}  // namespace kestor::win32
