// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace kestor::windows {

// The user's interface languages as locale names ("en-US"): the default one
// first (GetUserDefaultUILanguage), then the user's other preferred ones
// (GetUserPreferredUILanguages), each once.
std::vector<std::string> user_ui_languages();

}  // namespace kestor::windows
