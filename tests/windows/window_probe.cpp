// SPDX-License-Identifier: MIT
// Waits for a top-level window with the title given and prints it and its
// child windows, one line each: class, screen rectangle and text, as JSON.
// The end-to-end dialog cases read the dialog of another process with it.
//   window_probe.exe TITLE [SECONDS]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

void print(HWND window) {
  wchar_t class_name[256] = {};
  GetClassNameW(window, class_name, 256);
  // WM_GETTEXT reaches windows of other processes; GetWindowText would not.
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::wcslen(text.c_str()));
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("{\"class\": %s, \"rect\": [%ld, %ld, %ld, %ld], \"visible\": %s, \"text\": %s}\n",
              json_string(utf8(class_name)).c_str(), rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top, IsWindowVisible(window) ? "true" : "false",
              json_string(utf8(text)).c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_probe TITLE [SECONDS]\n");
    return 2;
  }
  const int seconds = argc > 2 ? _wtoi(argv[2]) : 30;
  HWND found = nullptr;
  for (int waited = 0; found == nullptr && waited <= seconds * 10; ++waited) {
    found = FindWindowW(nullptr, argv[1]);
    if (found == nullptr) Sleep(100);
  }
  if (found == nullptr) {
    std::fprintf(stderr, "window_probe: no window titled \"%s\"\n", utf8(argv[1]).c_str());
    return 1;
  }
  print(found);
  EnumChildWindows(
      found,
      [](HWND child, LPARAM) {
        print(child);
        return TRUE;
      },
      0);
  std::fflush(stdout);
  return 0;
}
