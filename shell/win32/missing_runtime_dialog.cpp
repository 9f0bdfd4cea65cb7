// SPDX-License-Identifier: MIT
#include "shell/win32/missing_runtime_dialog.hpp"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

constexpr std::string_view title = "Error";
constexpr std::string_view not_found = "Could not find the WebView2 Runtime.";
constexpr std::string_view download_from = "Make sure it is installed or download it from ";
constexpr std::string_view other_account =
    "You may have it installed on another user account, but it is not available for this one.";

// The dialog's content: three paragraphs, the second ending in `link` (the
// address, or the markup that makes it a link).
std::string content(std::string_view link) {
  std::string text;
  text.append(not_found).append("\n\n").append(download_from).append(link);
  text.append("\n\n").append(other_account);
  return text;
}

// Escape and the close button ask the dialog to cancel (IDCANCEL). Task
// dialogs of some Win32 implementations (wine's) ignore that when there is no
// Cancel button; the one button answers it instead.
LRESULT CALLBACK on_dialog_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR) {
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(dialog, on_dialog_message, id);
  return DefSubclassProc(dialog, message, wparam, lparam);
}

HRESULT CALLBACK on_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_CREATED) SetWindowSubclass(dialog, on_dialog_message, 1, 0);
  if (notification != TDN_HYPERLINK_CLICKED) return S_OK;
  // Shell handlers may be COM objects; the thread may have COM already.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  // The dialog stays open: the user may still want to read it.
  return S_OK;
}

// Shows the task dialog; an error when it could not be shown at all.
HRESULT show_task_dialog(std::string_view download_url) {
  // Looked up rather than imported: only the version 6 controls (which the
  // program's manifest asks for) have task dialogs, and a program without
  // them still gets the message on standard error.
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  const auto task_dialog = controls != nullptr
                               ? reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(
                                     GetProcAddress(controls, "TaskDialogIndirect")))
                               : nullptr;
  if (task_dialog == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

  const std::wstring caption = windows::widen(title);
  const std::wstring url = windows::widen(download_url);
  // The address is both the link's target and its text. An address cannot
  // hold a quotation mark, so it cannot end the attribute early.
  const std::wstring body = windows::widen(content("<a href=\"" + std::string(download_url) +
                                                   "\">" + std::string(download_url) + "</a>"));

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = body.c_str();
  config.pfCallback = on_dialog_event;
  int button = 0;
  const HRESULT result = task_dialog(&config, &button, nullptr, nullptr);
  FreeLibrary(controls);
  // Some implementations (wine's, without a display) report success with no
  // button when the dialog's window could not be made.
  if (SUCCEEDED(result) && button <= 0) return E_FAIL;
  return result;
}

}  // namespace

void show_missing_runtime_dialog(std::string_view download_url) {
  const HRESULT result = show_task_dialog(download_url);
  if (SUCCEEDED(result)) return;
  // No display, or no task dialogs: the same words where whoever started
  // the program may see them.
  std::cerr << "kestor: the \"" << title << "\" dialog could not be shown ("
            << windows::system_error_text(static_cast<std::uint32_t>(result)) << "); it says:\n"
            << content(download_url) << '\n';
}

}  // namespace kestor::win32
