// SPDX-License-Identifier: MIT
#include "shell/platform/windows/ui_languages.hpp"

#include <windows.h>

#include <winnls.h>

#include "shell/platform/windows/desktop_steps.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::windows {
namespace {

// Collects the user's interface languages by asking Windows for the default one and for the
// preferred list, and hands both to merge_ui_languages. A query that fails contributes an empty
// value instead of an error.
std::string default_ui_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                                      LOCALE_NAME_MAX_LENGTH, 0);
  // The length counts the terminating NUL.
  if (length <= 1) return {};
  return narrow(std::wstring_view(name, static_cast<std::size_t>(length - 1)));
}

// The preferred languages come as a list of NUL-terminated names ended by
// an empty one.
std::vector<std::string> preferred_ui_languages() {
  ULONG count = 0;
  ULONG size = 0;
  // With a null buffer this call only reports the length needed, in characters including the
  // terminators.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
    return {};
  std::wstring buffer(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return {};
  buffer.resize(std::min<std::size_t>(size, buffer.size()));
  std::vector<std::string> languages;
  std::wstring_view rest = buffer;
  // For "en-US\0de-DE\0\0" this yields two names and stops at the empty one. The npos check ends
  // the loop if a terminator is missing.
  while (!rest.empty() && rest.front() != L'\0') {
    const auto end = rest.find(L'\0');
    languages.push_back(narrow(rest.substr(0, end)));
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return languages;
}

}  // namespace

std::vector<std::string> user_ui_languages() {
  return merge_ui_languages(default_ui_language(), preferred_ui_languages());
}

}  // namespace kestor::windows
