// SPDX-License-Identifier: MIT
// Windows path rules, on UTF-8 text. Both '\' and '/' separate components;
// results use '\'. A path may start with a drive ("C:") or a UNC share
// ("\\server\share"); it is absolute when it has a drive and a root
// ("C:\x") or is a UNC path. A root without a drive ("\x") and a drive
// without a root ("C:x") are relative: to the current drive, and to that
// drive's current folder.
#include <cctype>
#include <string>
#include <vector>

#include "shell/families/path_ops.hpp"

namespace kestor::path_ops {
namespace {

constexpr char backslash = '\\';

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Parts {
  std::string prefix;  // "C:", "\\server\share" or empty
  bool unc = false;
  bool rooted = false;  // a separator follows the prefix
  std::string_view rest;
};

Parts split(std::string_view path) {
  Parts parts;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]) &&
      (path.size() == 2 || !is_separator(path[2]))) {
    // \\server\share: the server and the share belong to the prefix.
    parts.unc = true;
    parts.rooted = true;
    std::size_t at = 2;
    for (int component = 0; component < 2 && at < path.size(); ++component) {
      std::size_t end = at;
      while (end < path.size() && !is_separator(path[end])) ++end;
      if (component == 1 && end == at) break;
      parts.prefix.append(component == 0 ? "\\\\" : "\\").append(path.substr(at, end - at));
      at = end < path.size() ? end + 1 : end;
    }
    parts.rest = path.substr(at);
    return parts;
  }
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    parts.prefix = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  parts.rooted = !path.empty() && is_separator(path.front());
  parts.rest = path;
  return parts;
}

std::string root_of(const Parts& parts) {
  std::string out = parts.prefix;
  if (parts.rooted) out.push_back(backslash);
  return out;
}

std::string_view without_trailing_separators(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  return path;
}

std::string_view last_component(std::string_view rest) {
  rest = without_trailing_separators(rest);
  std::size_t at = rest.size();
  while (at > 0 && !is_separator(rest[at - 1])) --at;
  return rest.substr(at);
}

bool same_drive(std::string_view a, std::string_view b) {
  return a.size() == 2 && b.size() == 2 && a[1] == ':' && b[1] == ':' &&
         std::toupper(static_cast<unsigned char>(a[0])) ==
             std::toupper(static_cast<unsigned char>(b[0]));
}

}  // namespace

std::string_view separator() {
  return "\\";
}

std::string basename(std::string_view path, std::string_view suffix) {
  const Parts parts = split(path);
  const auto name = last_component(parts.rest);
  if (name.empty()) {
    const auto root = root_of(parts);
    return root.empty() ? "." : root;
  }
  std::string_view out = name;
  if (!suffix.empty() && out.size() > suffix.size() && out.ends_with(suffix))
    out.remove_suffix(suffix.size());
  return std::string(out);
}

std::string dirname(std::string_view path) {
  const Parts parts = split(path);
  auto rest = without_trailing_separators(parts.rest);
  std::size_t at = rest.size();
  while (at > 0 && !is_separator(rest[at - 1])) --at;
  rest = without_trailing_separators(rest.substr(0, at));
  while (parts.rooted && !rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
  std::string out = root_of(parts);
  // Nothing left: the root, the drive's current folder, or ".".
  if (rest.empty()) return out.empty() ? "." : out;
  return out.append(rest);
}

std::string extname(std::string_view path) {
  const auto name = last_component(split(path).rest);
  if (name.empty() || name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

bool is_absolute(std::string_view path) {
  const Parts parts = split(path);
  return parts.unc || (!parts.prefix.empty() && parts.rooted);
}

std::string normalize(std::string_view path) {
  const Parts parts = split(path);
  std::vector<std::string_view> kept;
  const auto rest = parts.rest;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const auto part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      // Above the root there is only the root.
      if (parts.rooted) continue;
    }
    kept.push_back(part);
  }

  std::string out = root_of(parts);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) out.push_back(backslash);
    out.append(kept[i]);
  }
  if (kept.empty() && !parts.rooted) out.push_back('.');
  return out;
}

std::string join(std::span<const std::string_view> parts) {
  std::string joined;
  for (const auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back(backslash);
    joined.append(part);
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string_view> parts, std::string_view base) {
  std::string joined;
  bool rooted = false;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    joined.insert(0, joined.empty() ? std::string(*it) : std::string(*it) + backslash);
    if (is_absolute(*it)) return normalize(joined);
    // A root without a drive: the drive comes from the base.
    if (split(*it).rooted) {
      rooted = true;
      break;
    }
  }
  if (joined.empty()) return normalize(base);
  const Parts base_parts = split(base);
  if (rooted) return normalize(base_parts.prefix + joined);
  const Parts own = split(joined);
  if (!own.prefix.empty()) {
    // "C:x": in the base when that is on the same drive, else at the drive's root.
    if (same_drive(own.prefix, base_parts.prefix))
      return normalize(std::string(base) + backslash + std::string(own.rest));
    return normalize(own.prefix + backslash + std::string(own.rest));
  }
  return normalize(std::string(base) + backslash + joined);
}

}  // namespace kestor::path_ops
