// SPDX-License-Identifier: MIT
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "manifest/manifest.hpp"

namespace kestor::manifest {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// A numeric part: "0" or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0'))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Numeric
// pre-release identifiers take part in precedence, so they may not carry
// leading zeros; build identifiers may.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    if (part.empty()) return false;
    for (char c : part)
      if (!is_identifier_char(c)) return false;
    if (numeric_without_leading_zero && part.size() > 1 && part.front() == '0' && all_digits(part))
      return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;

  // The build part goes first: it is everything after the first '+', and
  // may itself contain '-'.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build = build;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const auto pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    version.pre = pre;
    text = text.substr(0, dash);
  }

  std::uint64_t* const core[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((dot == std::string_view::npos) != (i == 2)) return std::nullopt;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *core[i] = *number;
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }
  return version;
}

}  // namespace kestor::manifest
