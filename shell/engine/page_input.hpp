// SPDX-License-Identifier: MIT
#pragma once

namespace kestor {

// What the user's keys and mouse ask of the page around it: the actions a
// browser gives its keys, which the shell performs only for key presses the
// page has left alone.
enum class PageAction {
  none,
  reload,
  reload_bypassing_cache,
  back,
  forward,
  zoom_in,
  zoom_out,
  zoom_reset,
  find,
  print,
};

// A key press as a backend describes it, toolkit-free. A backend maps its
// own key codes to `Key`; letters are matched without regard to case, so
// Ctrl+Shift+R is {r, control + shift}.
struct KeyChord {
  enum class Key {
    other,
    f5,
    r,
    f,
    p,
    left,
    right,
    plus,  // the main keyboard's "+" (Shift+= on many layouts)
    equal,
    minus,
    digit_0,
    keypad_add,
    keypad_subtract,
    keypad_0,
  };
  Key key = Key::other;
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

// The mouse buttons beyond the usual three, as the pointer reports them.
enum class PointerButton { other, back, forward };

// The action of a key press, none when it has none.
PageAction key_action(const KeyChord& chord);
// Whether the shell takes the key for `action` before the page sees it. The
// page gets the others first and keeps those it prevents the default of.
// The history keys are the exception: WebKitGTK's keyboard scrolling claims
// Alt+Left and Alt+Right as its own default on every page, scrollable or
// not, so a key the page left alone could not be told from one it took.
bool taken_before_page(PageAction action);
// The action of a mouse button press.
PageAction button_action(PointerButton button);
// The action of a turn of the wheel with `control` held: zoom, larger when
// turned away from the user (`delta_y` below zero).
PageAction wheel_action(bool control, double delta_y);

}  // namespace kestor
