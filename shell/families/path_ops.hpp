// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>

// Lexical path arithmetic for the `path` family: nothing here touches the
// file system. The rules are the platform's; this build carries the POSIX
// rules (path_ops_posix.cpp), and a Windows build supplies its own definitions
// of the same functions.
namespace kestor::path_ops {

// The platform's preferred separator.
std::string_view separator();

// The last component, ignoring trailing separators; "/" for a path made only
// of separators and "." for an empty one. A non-empty `suffix` is removed
// from the end when the component ends with it and is longer than it.
std::string basename(std::string_view path, std::string_view suffix = {});

// The path without its last component and the separators before it; "." when
// nothing is left of a relative path, "/" when nothing is left of an absolute
// one. Nothing else is simplified.
std::string dirname(std::string_view path);

// The text after the last "." of the last component, without the dot; empty
// when the component has no dot, starts with its only dot, or is "." or "..".
std::string extname(std::string_view path);

bool is_absolute(std::string_view path);

// Removes empty and "." components and repeated separators, applies ".." to
// the component before it (at the root it is dropped; at the start of a
// relative path it is kept) and drops trailing separators. "." for a
// relative path that comes to nothing.
std::string normalize(std::string_view path);

// The non-empty parts joined with the separator, then normalised. A part
// that is absolute does not discard the parts before it.
std::string join(std::span<const std::string_view> parts);

// The absolute path the parts name when taken from right to left until one
// is absolute, in front of `base` (an absolute folder) when none is;
// normalised.
std::string resolve(std::span<const std::string_view> parts, std::string_view base);

}  // namespace kestor::path_ops
