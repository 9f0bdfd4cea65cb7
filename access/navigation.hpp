// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace kestor {

// A navigation the web engine is about to make in a window, as far as the
// engine tells. The engine is asked about a load when it is requested,
// without saying which frame it is for; then, for the top-level document
// only, when its load starts (nothing said about who started it yet) and
// once the response is in and the page would replace the one shown.
struct Navigation {
  enum class Frame {
    unknown,  // the top-level document or any frame
    top,      // the top-level document
  };
  enum class Initiator {
    document,  // a document: the one in `initiator_url`, or an unknown one
    shell,     // the shell itself (the first load, "Back to the panel")
    history,   // back, forward or reload
    untold,    // not told at this point; asked again when the response is in
  };

  std::string target;  // the address to load, as the engine reports it
  Frame frame = Frame::unknown;
  Initiator initiator = Initiator::document;
  // The address of the document that started it (what the engine sends as
  // the referrer), when it says; referrer policies may shorten it to its
  // origin or drop it.
  std::optional<std::string> initiator_url;
  std::string shown;  // the address of the top-level document shown now
  bool user_gesture = false;
};

enum class NavigationVerdict {
  allow,
  refuse,
  open_externally,  // refuse here and hand the address to the default handler
};

}  // namespace kestor
