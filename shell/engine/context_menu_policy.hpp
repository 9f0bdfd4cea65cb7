// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "access/new_window.hpp"
#include "shell/engine/engine.hpp"

namespace kestor {

// Which of the engine's own context-menu entries the page's menu keeps, and
// the one the shell adds. No entry may do nothing: the entries that open a
// new window of the engine have no window to open in and go; a link opens in
// the user's browser instead.
class ContextMenuPolicy {
 public:
  // The engine's entries this policy knows of; a backend maps its own.
  enum class Entry {
    open_link_in_new_window,
    open_frame_in_new_window,
    open_image_in_new_window,
    open_video_in_new_window,
    open_audio_in_new_window,
    inspect_element,
    other,  // copy, paste, select all, reload, back, forward, downloads, ...
  };

  static constexpr std::string_view open_in_browser_label = "Open Link in Browser";

  static bool keeps(Entry entry, bool devtools);

  // The request "Open Link in Browser" makes for the link under the pointer;
  // nothing (and no such entry) when there is no link.
  static std::optional<NewWindowRequest> open_in_browser(std::string_view link);
  // What choosing "Open Link in Browser" does: asks `handler` about that
  // request, as any other request for a new window of `window`. The program
  // hands the address to the default handler, or refuses it with its line.
  static NewWindowVerdict choose_open_in_browser(LoopHandler& handler, Window& window,
                                                 std::string_view link);
};

}  // namespace kestor
