// SPDX-License-Identifier: MIT
#include "shell/platform/windows/windows_paths.hpp"

#include <array>
#include <cstdio>

namespace kestor::windows {
namespace {

// Decides whether an extended-length path can be handed on in ordinary drive form, makes paths
// absolute on that basis, and words two error messages. absolute_path asks ordinary_form, which
// strips the prefix and puts the components through is_plain_component and its device-name check;
// one refusal keeps the path as it was. The functions share no state.
wchar_t ascii_upper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool equals_ascii_nocase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// Device names the Win32 path rules turn any path ending in them into,
// whatever extension follows.
bool is_reserved_device_name(std::wstring_view component) {
  // The name is cut at the first dot and loses trailing spaces before it is compared, so "nul
  // .tar.gz" is checked as "nul".
  std::wstring_view base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (std::wstring_view name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (equals_ascii_nocase(base, name)) return true;
  if (base.size() == 4 && (equals_ascii_nocase(base.substr(0, 3), L"COM") ||
                           equals_ascii_nocase(base.substr(0, 3), L"LPT"))) {
    const wchar_t digit = base[3];
    // Win32 also takes the superscript digits one, two and three as port digits, beside 0 to 9.
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

bool is_plain_component(std::wstring_view component) {
  if (component.empty() || component == L"." || component == L"..") return false;
  if (component.back() == L'.' || component.back() == L' ') return false;
  for (const wchar_t c : component) {
    if (c < 0x20 || c == L'/' || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' ||
        c == L'*')
      return false;
  }
  return !is_reserved_device_name(component);
}

}  // namespace

bool is_extended_length(std::wstring_view path) {
  return path.starts_with(L"\\\\?\\");
}

std::optional<std::wstring> ordinary_form(std::wstring_view path) {
  constexpr std::size_t max_path = 260;  // MAX_PATH, terminator included
  if (!is_extended_length(path)) return std::nullopt;
  const std::wstring_view rest = path.substr(4);
  // At least the three characters of "C:\", and at most 259, which leaves room for the terminator.
  if (rest.size() < 3 || rest.size() >= max_path) return std::nullopt;
  if (ascii_upper(rest[0]) < L'A' || ascii_upper(rest[0]) > L'Z' || rest[1] != L':' ||
      rest[2] != L'\\')
    return std::nullopt;

  // A single trailing separator reads the same in both forms.
  std::wstring_view components = rest.substr(3);
  if (components.ends_with(L'\\')) components.remove_suffix(1);
  if (components.empty()) return std::wstring(rest);  // the drive's root
  for (std::size_t start = 0;;) {
    const auto end = components.find(L'\\', start);
    // On the last component end is npos, and substr stops at the end of the text. A doubled
    // separator yields an empty component here, so "C:\a\\b" is refused.
    if (!is_plain_component(components.substr(start, end - start))) return std::nullopt;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  return std::wstring(rest);
}

std::string item_list_failure_text(std::string_view path) {
  std::string text = "Failed to convert path '";
  text.append(path).append("' to ITEMIDLIST");
  return text;
}

std::string error_text(std::string_view message, std::uint32_t code) {
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.remove_suffix(1);
  std::array<char, 16> hex{};
  // Code 5 gives "0x00000005": ten characters and a terminator, which fit in the 16.
  std::snprintf(hex.data(), hex.size(), "0x%08X", static_cast<unsigned>(code));
  if (message.empty()) return hex.data();
  std::string text(message);
  text.append(" (").append(hex.data()).append(")");
  return text;
}

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path,
                                            const FullPathFunction& full_path) {
  std::filesystem::path out = path;
  if (auto ordinary = ordinary_form(out.wstring())) out = std::filesystem::path(*ordinary);
  // Still extended here means that ordinary_form refused it. full_path could rewrite such a path
  // into a different one, so it is skipped.
  if (is_extended_length(out.wstring())) return out;
  return full_path(out);
}

}  // namespace kestor::windows
