// SPDX-License-Identifier: MIT
#include "access/reveal_paths.hpp"

#include <array>
#include <cstdio>
#include <system_error>

namespace kestor::access {
namespace {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

bool path_exists(const fs::path& path) {
  // Anything the system cannot tell us about counts as missing, so an
  // unreadable path is refused rather than half shown.
  std::error_code error;
  return fs::exists(path, error) && !error;
}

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
  std::wstring_view base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (std::wstring_view name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (equals_ascii_nocase(base, name)) return true;
  if (base.size() == 4 && (equals_ascii_nocase(base.substr(0, 3), L"COM") ||
                           equals_ascii_nocase(base.substr(0, 3), L"LPT"))) {
    const wchar_t digit = base[3];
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

#ifdef _WIN32
constexpr bool windows_paths = true;
#else
constexpr bool windows_paths = false;
#endif

}  // namespace

Result<fs::path> prepare_reveal_path(std::string_view text) {
  fs::path path = path_from_utf8(text);
  if constexpr (windows_paths) {
    if (auto ordinary = windows_ordinary_form(path.wstring())) path = fs::path(*ordinary);
  }
  if (path.empty()) return make_error(std::string(empty_path_text));
  if (text.find('\0') != std::string_view::npos) return make_error(std::string(nul_in_path_text));

  std::error_code error;
  if constexpr (windows_paths) {
    // The library's absolute() is the system's full-path function there,
    // which folds "." and ".." and knows about drives.
    if (!is_windows_extended_length(path.wstring())) path = fs::absolute(path, error);
    if (error) return make_error(error.message());
  } else {
    if (path.is_relative()) {
      auto current = fs::current_path(error);
      if (error) return make_error(error.message());
      path = current / path;
    }
    path = path.lexically_normal();
  }
  // Checked with any trailing separator still there: "a.txt/" is no file.
  if (!path_exists(path)) return make_error(std::string(missing_path_text));
  // "/a/b/" names the folder b: drop the empty last component, so that its
  // parent is /a.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

Result<std::vector<RevealGroup>> group_by_parent(const std::vector<fs::path>& paths) {
  std::vector<RevealGroup> groups;
  for (const auto& path : paths) {
    if (!path.has_relative_path()) return make_error(no_parent_text(path));
    auto folder = path.parent_path();
    auto group = groups.begin();
    while (group != groups.end() && group->folder != folder) ++group;
    if (group == groups.end()) {
      groups.push_back({std::move(folder), {}});
      group = groups.end() - 1;
    }
    group->items.push_back(path);
  }
  return groups;
}

std::string utf8_text(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string no_parent_text(const fs::path& path) {
  return "Path doesn't have a parent: " + utf8_text(path);
}

bool is_windows_extended_length(std::wstring_view path) {
  return path.starts_with(L"\\\\?\\");
}

std::optional<std::wstring> windows_ordinary_form(std::wstring_view path) {
  constexpr std::size_t max_path = 260;  // MAX_PATH, terminator included
  if (!is_windows_extended_length(path)) return std::nullopt;
  const std::wstring_view rest = path.substr(4);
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
    if (!is_plain_component(components.substr(start, end - start))) return std::nullopt;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  return std::wstring(rest);
}

std::string windows_item_list_failure_text(std::string_view path) {
  std::string text = "Failed to convert path '";
  text.append(path).append("' to ITEMIDLIST");
  return text;
}

std::string windows_error_text(std::string_view message, std::uint32_t code) {
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.remove_suffix(1);
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "0x%08X", static_cast<unsigned>(code));
  if (message.empty()) return hex.data();
  std::string text(message);
  text.append(" (").append(hex.data()).append(")");
  return text;
}

}  // namespace kestor::access
