// SPDX-License-Identifier: MIT
// Shows one of a window's question dialogs (shell/win32/question_dialogs.cpp)
// in front of a window titled "Kestor" and writes the answer on standard
// error as one line of JSON. The end-to-end dialog cases answer it with
// real input.
//   question_dialog_show.exe trust | trust-hostile | sign-in | sign-in-again | sign-in-closed
// sign-in-closed: the program closes the sign-in dialog itself after ten
// seconds, as a window does when the engine gives its request up.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "shell/engine/certificate_trust.hpp"
#include "shell/engine/sign_in.hpp"
#include "shell/win32/question_dialogs.hpp"

namespace {

// Runs one real dialog over a plain owner window, so that another process can answer it and read
// the result. The first argument chooses the dialog, wmain fills its question with fixed sample
// data, and the run functions return the answer, which is printed before the owner is destroyed.
// json_string puts a backslash before quotes and backslashes, so a typed a"b is printed as "a\"b"
// and does not end the string early.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

HWND make_owner() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  // Win32 takes a system colour index plus one in place of a brush handle.
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = L"KestorDialogOwner";
  RegisterClassExW(&type);
  HWND owner = CreateWindowExW(0, type.lpszClassName, L"Kestor", WS_OVERLAPPEDWINDOW, 100, 100, 900,
                               600, nullptr, nullptr, type.hInstance, nullptr);
  ShowWindow(owner, SW_SHOWNORMAL);
  return owner;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring which = argc > 1 ? argv[1] : L"";
  HWND owner = make_owner();
  if (which == L"trust" || which == L"trust-hostile") {
    kestor::CertificateProblem problem;
    problem.url = "https://panel.kestor.test/panel";
    problem.host = "panel.kestor.test";
    problem.certificate = {"CN=panel.kestor.test", "CN=Kestor Test CA", "2026-12-15 22:37:13 UTC",
                           "2036-12-12 22:37:13 UTC",
                           "CA:71:9D:13:A5:4E:05:79:53:6B:C5:24:DF:31:14:34:6D:00:65:91:DF:D8:5B:"
                           "59:06:0F:E2:2E:E5:EA:C1:7D"};
    // Names as a hostile server makes them: a right-to-left override,
    // controls, a zero-width space, and fields of 10 KB.
    if (which == L"trust-hostile") {
      problem.certificate.subject =
          "CN=panel.kestor.test, O=Kestor \u202Eexe.lanep\x01\x07\u200B, OU=" +
          std::string(10 * 1024, 'W');
      problem.certificate.issuer = "CN=\u202EAC tseT\r\nO=" + std::string(10 * 1024, 'A');
    }
    const bool yes = kestor::win32::run_question_dialog(
        owner, kestor::CertificateTrust::first_question(problem));
    std::fprintf(stderr, "answer: {\"accept\": %s}\n", yes ? "true" : "false");
  } else if (which == L"sign-in" || which == L"sign-in-again" || which == L"sign-in-closed") {
    kestor::SignInRequest request;
    request.host = "panel.kestor.test";
    request.realm = "Kestor & Co";
    request.can_remember = which == L"sign-in";
    if (which == L"sign-in-again") {
      request.refused = true;
      request.stored_user = "ada";
    }
    static HWND shown = nullptr;
    if (which == L"sign-in-closed")
      SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR, DWORD) {
        if (shown != nullptr) PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
      });
    const auto answer =
        kestor::win32::run_sign_in_dialog(owner, kestor::SignInPolicy::question(request), &shown);
    if (answer)
      std::fprintf(stderr, "answer: {\"user\": %s, \"password\": %s, \"remember\": %s}\n",
                   json_string(answer->user).c_str(), json_string(answer->password).c_str(),
                   answer->remember ? "true" : "false");
    else
      std::fprintf(stderr, "answer: null\n");
  } else {
    std::fprintf(stderr,
                 "usage: question_dialog_show trust | trust-hostile | sign-in | sign-in-again | "
                 "sign-in-closed\n");
    return 2;
  }
  std::fflush(stderr);
  DestroyWindow(owner);
  return 0;
}
