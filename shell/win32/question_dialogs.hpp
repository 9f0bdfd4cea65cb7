// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <optional>

#include "shell/engine/certificate.hpp"
#include "shell/engine/sign_in.hpp"

namespace kestor::win32 {

// The native dialogs a window asks its questions in. Each is modal to
// `owner` and returns once the user has answered: it runs a message loop of
// its own meanwhile, so it must not be called from inside an engine event.

// A task dialog: the title, the text, the labelled details and the
// question's two buttons, the cancelling one the default (Enter does not
// accept by accident). True only for the accepting button; Escape, the
// close button and an owner that goes away answer false.
bool run_question_dialog(HWND owner, const Question& question);

// The sign-in dialog: the title, the text, the note when it asks again,
// the user name (filled in when known), the password (masked), "Remember"
// when the credentials can be kept, OK and Cancel. Enter accepts, Escape
// cancels, and the focus starts in the first empty field. Nothing when
// cancelled. `shown`, when given, holds the dialog's window while it is up
// (a WM_COMMAND with IDCANCEL posted to it cancels it).
std::optional<SignInAnswer> run_sign_in_dialog(HWND owner, const SignInQuestion& question,
                                               HWND* shown = nullptr);

}  // namespace kestor::win32
