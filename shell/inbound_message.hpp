// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/invoke.hpp"

namespace kestor {

// One call as a channel hands it in, before any check. `text` is the
// envelope line, a newline, and the argument body as JSON text (empty when
// the body travelled as raw `bytes`).
struct InboundMessage {
  std::string text;
  std::optional<Bytes> bytes;
  std::string page_url;  // as the engine reports it
  std::string window_label;
  std::string webview_label;
};

// Delivers reply text to the page that made a call; safe to call from any
// thread.
using Responder = std::function<void(std::string reply_text)>;

}  // namespace kestor
