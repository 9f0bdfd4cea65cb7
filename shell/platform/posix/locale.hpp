// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestor {

// A POSIX locale name ("en_US.UTF-8@euro") as a language tag ("en-US").
// Nothing for the "C" and "POSIX" locales or a name that is not a locale.
std::optional<std::string> language_tag_from_locale(std::string_view locale);

}  // namespace kestor
