// SPDX-License-Identifier: MIT
#include "shell/win32/question_dialogs.hpp"

#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

using windows::narrow;
using windows::widen;

// The task dialog's buttons.
constexpr int accept_button = 100;
constexpr int cancel_button = 101;

// Escape and the close button ask the dialog to cancel (IDCANCEL). Task
// dialogs of some Win32 implementations (wine's) ignore that without a
// common Cancel button; our cancelling button answers it instead.
LRESULT CALLBACK on_question_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR id, DWORD_PTR) {
  // Pressing our own button makes the task dialog report 101 to run_question_dialog, which reads
  // anything but accept_button as a refusal. Returning here keeps the default handling from also
  // acting on IDCANCEL.
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    SendMessageW(dialog, TDM_CLICK_BUTTON, cancel_button, 0);
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(dialog, on_question_message, id);
  return DefSubclassProc(dialog, message, wparam, lparam);
}

HRESULT CALLBACK on_question_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  // The dialog's window exists only while the task dialog runs, so its creation notice is where
  // the subclass goes on. S_OK for the other notices lets a clicked button close the dialog.
  if (notification == TDN_CREATED) SetWindowSubclass(dialog, on_question_message, 1, 0);
  return S_OK;
}

// `text` with a line break wherever a run of characters without a space
// would be wider than a line: a task dialog cuts a long word (a
// fingerprint, a name without spaces) rather than wrapping it. A line is as
// wide as 16 pairs of a fingerprint's hexadecimal digits with their colons:
// about 38 letters or digits, or 24 wide characters (W, M and any character
// outside ASCII, ideographs among them), thin ones (colons, dots) counting
// less. The break goes after the last colon that fits, or else after the
// last whole character, before an escape (`\u202E`) rather than inside it.
std::string breakable(std::string_view text) {
  constexpr std::size_t line = 32 * 5 + 16 * 2;
  const auto width = [](char c) -> std::size_t {
    if (std::string_view(":;.,'!|iIjl").find(c) != std::string_view::npos) return 2;
    if (std::string_view("MWmw@%").find(c) != std::string_view::npos) return 8;
    return static_cast<unsigned char>(c) < 0x80 ? 5 : 8;
  };
  const auto starts_character = [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  };
  std::string out;
  std::string run;  // the characters since the last space or break
  std::size_t run_width = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == ' ' || c == '\n') {
      out.append(run).push_back(c);
      run.clear();
      run_width = 0;
      continue;
    }
    run.push_back(c);
    if (starts_character(c)) run_width += width(c);
    if (run_width <= line) continue;
    // Past the line: wait for the whole of the last character, then break
    // before it or earlier.
    if (at + 1 < text.size() && !starts_character(text[at + 1])) continue;
    std::size_t cut = run.size() - 1;
    while (cut > 0 && !starts_character(run[cut])) --cut;
    if (const auto colon = run.rfind(':', cut - 1); colon != std::string::npos) {
      cut = colon + 1;
    } else if (const auto escape = run.rfind('\\', cut - 1);
               escape != std::string::npos && escape > 0 && escape + 1 < run.size() &&
               (run[escape + 1] == 'u' || run[escape + 1] == 'U') &&
               cut < escape + (run[escape + 1] == 'u' ? 6 : 10)) {
      cut = escape;
    }
    out.append(run, 0, cut).push_back('\n');
    run.erase(0, cut);
    run_width = 0;
    for (const char rest : run)
      if (starts_character(rest)) run_width += width(rest);
  }
  return out.append(run);
}

// A dialog template built in memory: the header, then one item after
// another, each at a DWORD boundary.
class DialogTemplate {
 public:
  DialogTemplate(const std::wstring& title, short width, short height) {
    add_dword(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    add_dword(0);
    // The item count sits after the two style DWORDs, at index 4. It starts at 0 and add() raises
    // it, since the items are not known yet.
    m_count_at = m_words.size();
    add_words({0, 0, 0, static_cast<WORD>(width), static_cast<WORD>(height)});
    add_words({0, 0});  // no menu, the default class
    add_text(title);
    // DS_SETFONT makes the dialog manager expect a point size and a typeface name right after the
    // title; the style and these two entries belong together.
    add_words({8});
    add_text(L"MS Shell Dlg");
  }

  void add(WORD atom, DWORD style, short x, short y, short width, short height, WORD id,
           const std::wstring& text) {
    // An even index is a DWORD boundary. The text before may end on an odd one: "OK" takes three
    // words with its terminator.
    if (m_words.size() % 2 != 0) m_words.push_back(0);
    add_dword(style | WS_CHILD | WS_VISIBLE);
    add_dword(0);
    // 0xFFFF announces that the class follows as a predefined atom instead of a name.
    add_words({static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(width),
               static_cast<WORD>(height), id, 0xFFFF, atom});
    add_text(text);
    add_words({0});  // no creation data
    ++m_words[m_count_at];
  }

  // Points into m_words, so it holds only until the next add() and while this object lives.
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

 private:
  // Low word first, the way a DWORD lies in memory on Windows.
  void add_dword(DWORD value) {
    m_words.push_back(static_cast<WORD>(value & 0xFFFF));
    m_words.push_back(static_cast<WORD>(value >> 16));
  }
  void add_words(std::initializer_list<WORD> words) {
    m_words.insert(m_words.end(), words.begin(), words.end());
  }
  void add_text(const std::wstring& text) {
    m_words.insert(m_words.end(), text.begin(), text.end());
    m_words.push_back(0);
  }

  std::vector<WORD> m_words;
  std::size_t m_count_at = 0;
};

constexpr WORD button_class = 0x0080;
constexpr WORD edit_class = 0x0081;
constexpr WORD static_class = 0x0082;

constexpr WORD user_field = 1002;
constexpr WORD password_field = 1003;
constexpr WORD remember_box = 1004;

// `text` for a label whose '&' would otherwise mark a mnemonic. Doubled
// rather than SS_NOPREFIX: some dialog managers (wine's) still take "& " of
// such a label as the mnemonic of the space bar.
std::wstring literal(std::string_view text) {
  // "R&D" becomes "R&&D", which the label shows as "R&D".
  std::wstring out;
  for (const wchar_t c : widen(text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

struct SignInState {
  bool user_known;
  std::optional<SignInAnswer> answer;
  HWND* shown = nullptr;
};

std::string field_text(HWND dialog, int id) {
  const HWND field = GetDlgItem(dialog, id);
  const int length = GetWindowTextLengthW(field);
  // One character more than the text, for the terminator GetWindowTextW writes; its return value
  // leaves that out, so the resize trims to the characters copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(field, text.data(), length + 1)));
  std::string out = narrow(text);
  // The field may be the password, so the wide copy is wiped before its memory is released.
  // SecureZeroMemory is used because a plain memset of a dying buffer may be optimised away.
  SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  return out;
}

INT_PTR CALLBACK on_sign_in_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      const auto* state = reinterpret_cast<const SignInState*>(lparam);
      if (state->shown != nullptr) *state->shown = dialog;
      SetFocus(GetDlgItem(dialog, state->user_known ? password_field : user_field));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      auto* state = reinterpret_cast<SignInState*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (LOWORD(wparam) == IDOK && state != nullptr) {
        state->answer.emplace();
        state->answer->user = field_text(dialog, user_field);
        state->answer->password = field_text(dialog, password_field);
        state->answer->remember = IsDlgButtonChecked(dialog, remember_box) == BST_CHECKED;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

bool run_question_dialog(HWND owner, const Question& question) {
  // Looked up rather than imported, as for the runtime-missing dialog: only
  // the version 6 controls have task dialogs.
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  const auto task_dialog = controls != nullptr
                               ? reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(
                                     GetProcAddress(controls, "TaskDialogIndirect")))
                               : nullptr;
  std::string content = breakable(question.text);
  if (!question.details.empty()) content += "\n";
  for (const auto& [name, value] : question.details)
    content += "\n" + name + ": " + breakable(value);
  const std::wstring title = widen(question.title);
  const std::wstring body = widen(content);
  const std::wstring accept = widen(question.accept);
  const std::wstring cancel = widen(question.cancel);
  const TASKDIALOG_BUTTON buttons[] = {{accept_button, accept.c_str()},
                                       {cancel_button, cancel.c_str()}};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = body.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = cancel_button;
  config.pfCallback = on_question_event;
  int button = 0;
  const HRESULT result =
      task_dialog != nullptr ? task_dialog(&config, &button, nullptr, nullptr) : E_NOTIMPL;
  if (controls != nullptr) FreeLibrary(controls);
  if (FAILED(result))
    std::cerr << "kestor: the question \"" << question.title << "\" could not be shown ("
              << windows::system_error_text(static_cast<std::uint32_t>(result)) << "); taken as "
              << question.cancel << '\n';
  return SUCCEEDED(result) && button == accept_button;
}

std::optional<SignInAnswer> run_sign_in_dialog(HWND owner, const SignInQuestion& question,
                                               HWND* shown) {
  constexpr short width = 260;
  constexpr short margin = 7;
  constexpr short label_width = 60;
  constexpr short field_x = margin + label_width + 4;
  constexpr short field_width = width - field_x - margin;
  short y = margin;
  std::vector<std::function<void(DialogTemplate&)>> items;
  const auto add = [&](WORD atom, DWORD style, short x, short at, short w, short h, WORD id,
                       std::wstring text) {
    items.push_back(
        [=](DialogTemplate& dialog) { dialog.add(atom, style, x, at, w, h, id, text); });
  };
  add(static_class, SS_LEFT, margin, y, width - 2 * margin, 24, 1000, literal(question.text));
  y += 28;
  if (!question.note.empty()) {
    add(static_class, SS_LEFT, margin, y, width - 2 * margin, 16, 1001, literal(question.note));
    y += 20;
  }
  add(static_class, SS_LEFT, margin, y + 2, label_width, 8, 1010, L"&User name");
  add(edit_class, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, field_x, y, field_width, 14, user_field,
      widen(question.user));
  y += 18;
  add(static_class, SS_LEFT, margin, y + 2, label_width, 8, 1011, L"&Password");
  add(edit_class, ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP, field_x, y, field_width,
      14, password_field, L"");
  y += 18;
  if (question.can_remember) {
    add(button_class, BS_AUTOCHECKBOX | WS_TABSTOP, field_x, y, field_width, 10, remember_box,
        L"&Remember");
    y += 14;
  }
  y += 4;
  add(button_class, BS_DEFPUSHBUTTON | WS_TABSTOP, width - margin - 2 * 50 - 4, y, 50, 14, IDOK,
      L"OK");
  add(button_class, BS_PUSHBUTTON | WS_TABSTOP, width - margin - 50, y, 50, 14, IDCANCEL,
      L"Cancel");
  y += 14 + margin;

  DialogTemplate dialog(widen(question.title), width, y);
  for (const auto& item : items) item(dialog);
  SignInState state{!question.user.empty(), std::nullopt, shown};
  const INT_PTR result =
      DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), owner, on_sign_in_message,
                              reinterpret_cast<LPARAM>(&state));
  if (shown != nullptr) *shown = nullptr;
  if (result == -1)
    std::cerr << "kestor: the sign-in dialog could not be shown ("
              << windows::system_error_text(GetLastError()) << "); taken as Cancel\n";
  if (result != IDOK) return std::nullopt;
  return state.answer;
}

}  // namespace kestor::win32
