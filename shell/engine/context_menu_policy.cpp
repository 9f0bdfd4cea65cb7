// SPDX-License-Identifier: MIT
#include "shell/engine/context_menu_policy.hpp"

namespace kestor {

// Sorts the engine's own menu entries and turns a link into a new-window request marked as a user
// gesture, which goes through the same LoopHandler::on_new_window as a page's own request, so the
// handler's verdict decides here too.
bool ContextMenuPolicy::keeps(Entry entry, bool devtools) {
  switch (entry) {
    case Entry::open_link_in_new_window:
    case Entry::open_frame_in_new_window:
    case Entry::open_image_in_new_window:
    case Entry::open_video_in_new_window:
    case Entry::open_audio_in_new_window:
      return false;
    case Entry::inspect_element:
      return devtools;
    // Entries without a case of their own are kept.
    case Entry::other:
      break;
  }
  return true;
}

std::optional<NewWindowRequest> ContextMenuPolicy::open_in_browser(std::string_view link) {
  if (link.empty()) return std::nullopt;
  NewWindowRequest request;
  request.target = std::string(link);
  request.source = NewWindowRequest::Source::context_menu;
  request.user_gesture = true;
  return request;
}

NewWindowVerdict ContextMenuPolicy::choose_open_in_browser(LoopHandler& handler, Window& window,
                                                           std::string_view link) {
  const auto request = open_in_browser(link);
  // No link means a refusal without asking the handler.
  if (!request) return NewWindowVerdict::refuse;
  return handler.on_new_window(window, *request);
}

}  // namespace kestor
