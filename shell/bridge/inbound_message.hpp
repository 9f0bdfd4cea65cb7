// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "shell/bridge/invoke.hpp"

namespace kestor {

// A channel reads only this many UTF-16 code units (as the page's string
// counts them) of a longer message until its key has been checked. The
// envelope line has to end within them.
inline constexpr std::size_t message_lead_units = 64 * 1024;

// One call as a channel hands it in, before any check. `text` is the
// envelope line, a newline, and the argument body as JSON text (empty when
// the body travelled as raw `bytes`).
//
// A channel may hand in only the lead of a long message: its first
// message_lead_units code units as `text`, the length of the whole in
// `whole_units` and a reader of the whole in `read_whole`. The dispatcher
// reads the whole at most once, and only for a call that carries the run's
// key and whose body is within its size limit; a message without the key is
// never copied or converted beyond its lead.
struct InboundMessage {
  std::string text;
  std::size_t whole_units = 0;
  std::function<std::string()> read_whole;
  std::optional<Bytes> bytes;
  std::string page_url;  // as the engine reports it
  std::string window_label;
  std::string webview_label;
};

// Delivers reply text to the page that made a call; safe to call from any
// thread.
using Responder = std::function<void(std::string reply_text)>;

}  // namespace kestor
