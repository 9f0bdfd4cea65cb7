// SPDX-License-Identifier: MIT
// POSIX path rules. A path that starts with exactly two slashes is
// implementation-defined there; Linux reads it as the root, and so do we.
#include "shell/families/path_ops.hpp"

#include <vector>

namespace kestor::path_ops {
namespace {

// Works on path text alone and never looks at the file system, so links are not followed and ".."
// simply removes the part before it. The join and resolve functions glue their parts together and
// leave the tidying to normalize. The functions that take a path apart drop trailing slashes first
// and do not resolve dots.
constexpr char slash = '/';

// Also true for empty text, so basename and dirname deal with that case first.
bool all_slashes(std::string_view path) {
  return path.find_first_not_of(slash) == std::string_view::npos;
}

// Stops at one character, so "/" does not shrink to nothing.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == slash) path.remove_suffix(1);
  return path;
}

}  // namespace

std::string_view separator() {
  return "/";
}

std::string basename(std::string_view path, std::string_view suffix) {
  if (path.empty()) return ".";
  if (all_slashes(path)) return "/";
  path = without_trailing_slashes(path);
  if (const auto last = path.rfind(slash); last != std::string_view::npos)
    path.remove_prefix(last + 1);
  // A suffix that is the whole name stays: ".txt" with suffix ".txt" gives ".txt", while "a.txt"
  // gives "a".
  if (!suffix.empty() && path.size() > suffix.size() && path.ends_with(suffix))
    path.remove_suffix(suffix.size());
  return std::string(path);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  if (all_slashes(path)) return "/";
  path = without_trailing_slashes(path);
  const auto last = path.rfind(slash);
  if (last == std::string_view::npos) return ".";
  path = path.substr(0, last);
  while (!path.empty() && path.back() == slash) path.remove_suffix(1);
  // For "/usr" the last slash is at 0, so nothing is left in front of it and the parent is the
  // root. For "a//b" the loop above has cut "a/" to "a".
  if (path.empty()) return "/";
  return std::string(path);
}

std::string extname(std::string_view path) {
  if (path.empty() || all_slashes(path)) return {};
  path = without_trailing_slashes(path);
  if (const auto last = path.rfind(slash); last != std::string_view::npos)
    path.remove_prefix(last + 1);
  if (path == "." || path == "..") return {};
  const auto dot = path.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".profile" gives nothing, "a.tar.gz"
  // gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(path.substr(dot + 1));
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == slash;
}

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // The final part sets `start` to size + 1, which ends the loop; a trailing slash only adds one
  // empty part, skipped below.
  while (start <= path.size()) {
    auto end = path.find(slash, start);
    if (end == std::string_view::npos) end = path.size();
    const auto part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only a real name can be cancelled. In "a/../../b" the first ".." removes "a", the second
      // is kept, and the result is "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      // Above the root there is only the root.
      if (absolute) continue;
    }
    kept.push_back(part);
  }

  std::string out;
  out.reserve(path.size());
  if (absolute) out.push_back(slash);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) out.push_back(slash);
    out.append(kept[i]);
  }
  if (out.empty()) out.assign(1, '.');
  return out;
}

std::string join(std::span<const std::string_view> parts) {
  std::string joined;
  for (const auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back(slash);
    joined.append(part);
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string_view> parts, std::string_view base) {
  std::string joined;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    joined.insert(0, joined.empty() ? std::string(*it) : std::string(*it) + slash);
    // Walking from the right, the first absolute part settles the result, and earlier parts and
    // `base` are left out: "x", "/a", "b" give "/a/b".
    if (is_absolute(*it)) return normalize(joined);
  }
  if (joined.empty()) return normalize(base);
  return normalize(std::string(base) + slash + joined);
}

}  // namespace kestor::path_ops
