// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestor {

// The longest text a native dialog shows of one field a server chose (a
// certificate's subject or issuer, a realm), in characters as shown: room
// for a long distinguished name, while a field that holds kilobytes still
// leaves the dialog a few lines taller.
inline constexpr std::size_t shown_field_length = 256;

// `text`, which a server or page chose, as a native dialog may show it:
//  - characters that are invisible or change how the text around them
//    reads are shown as escapes: `\u` and four upper-case hexadecimal
//    digits (`\u202E`), or `\U` and eight above U+FFFF. These are the C0
//    and C1 controls and DEL, the line and paragraph separators, and the
//    default-ignorable characters: the bidirectional marks, embeddings,
//    overrides and isolates (U+061C, U+200E, U+200F, U+202A-U+202E,
//    U+2066-U+2069), zero-width spaces and joiners, the soft hyphen, the
//    byte-order mark, the Hangul fillers, variation selectors and tags;
//  - invalid UTF-8 is shown as U+FFFD, one for each maximal ill-formed part;
//  - text longer than `max_characters` characters (an escape counts as the
//    characters it is shown with) is cut after a whole character or escape
//    and ends with an ellipsis (U+2026), the whole at most `max_characters`.
// A backslash of `text` itself is kept as it is: the text is for reading,
// and only the fingerprint is for comparing.
std::string shown_text(std::string_view text, std::size_t max_characters = shown_field_length);

}  // namespace kestor
