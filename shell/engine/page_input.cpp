// SPDX-License-Identifier: MIT
#include "shell/engine/page_input.hpp"

namespace kestor {

// Turns key presses, mouse buttons and wheel turns, described without toolkit types, into page
// actions. The functions keep no state and perform nothing themselves: they return the action, or
// none when the input has no meaning here, and the caller carries it out.
PageAction key_action(const KeyChord& chord) {
  using Key = KeyChord::Key;
  // The Windows key and AltGr-style combinations belong to the desktop.
  if (chord.super) return PageAction::none;
  // Shift is left out on purpose, so each case below decides whether it matters: it changes the
  // kind of reload, is ignored for zoom and rules out find and print.
  const bool control_only = chord.control && !chord.alt;
  switch (chord.key) {
    case Key::f5:
      if (chord.alt) return PageAction::none;
      // Shift+F5 and Ctrl+F5 both skip the cache, as in browsers.
      return chord.shift || chord.control ? PageAction::reload_bypassing_cache : PageAction::reload;
    case Key::r:
      if (!control_only) return PageAction::none;
      return chord.shift ? PageAction::reload_bypassing_cache : PageAction::reload;
    case Key::left:
    case Key::right:
      // Alt must be the only modifier, so Ctrl+Alt+Left and Alt+Shift+Left do nothing here.
      if (!chord.alt || chord.control || chord.shift) return PageAction::none;
      return chord.key == Key::left ? PageAction::back : PageAction::forward;
    // Shift is ignored for the zoom keys: "+" needs it on many layouts.
    case Key::plus:
    case Key::equal:
    case Key::keypad_add:
      return control_only ? PageAction::zoom_in : PageAction::none;
    case Key::minus:
    case Key::keypad_subtract:
      return control_only ? PageAction::zoom_out : PageAction::none;
    case Key::digit_0:
    case Key::keypad_0:
      return control_only ? PageAction::zoom_reset : PageAction::none;
    case Key::f:
      return control_only && !chord.shift ? PageAction::find : PageAction::none;
    case Key::p:
      return control_only && !chord.shift ? PageAction::print : PageAction::none;
    // Listed instead of a default label, so that a compiler can warn when a new key is not
    // handled.
    case Key::other:
      break;
  }
  return PageAction::none;
}

bool taken_before_page(PageAction action) {
  return action == PageAction::back || action == PageAction::forward;
}

PageAction button_action(PointerButton button) {
  switch (button) {
    case PointerButton::back:
      return PageAction::back;
    case PointerButton::forward:
      return PageAction::forward;
    case PointerButton::other:
      break;
  }
  return PageAction::none;
}

PageAction wheel_action(bool control, double delta_y) {
  // A zero delta has no direction and would otherwise fall through to zooming out.
  if (!control || delta_y == 0) return PageAction::none;
  return delta_y < 0 ? PageAction::zoom_in : PageAction::zoom_out;
}

}  // namespace kestor
