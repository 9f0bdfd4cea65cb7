// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestor {

// A page asks the engine for a new window: a link with a target other than
// its own frame (a name or `_blank`), a Ctrl or Shift click, window.open, or
// the context menu's entries for links and frames. From the top-level
// document or from any frame.
struct NewWindowRequest {
  enum class Source {
    link,          // a link or a form with a target, or a modified click
    script,        // window.open
    context_menu,  // the shell's context menu
    unknown,       // the engine does not say
  };

  // The address asked for, as the engine reports it; empty or "about:blank"
  // for a script's blank popup that the page then writes into.
  std::string target;
  Source source = Source::unknown;
  // Asked by a frame rather than the top-level document, as far as the
  // engine tells.
  bool from_frame = false;
  bool user_gesture = false;
  // A link clicked with a button other than the primary one, or with Alt or
  // Meta held, as far as the engine tells: clicks the top-level document's
  // click script leaves alone.
  bool other_click = false;
  // The window name asked for ("_blank", "help", ...), for the log.
  std::string frame_name;
};

enum class NewWindowVerdict {
  refuse,           // nothing opens; one line on standard error
  open_externally,  // the address goes to the desktop's default handler
  open_popup,       // a secondary native window for the blank popup
};

struct NewWindowDecision {
  NewWindowVerdict verdict = NewWindowVerdict::refuse;
  std::string reason;  // why it was refused, for the log
};

}  // namespace kestor
