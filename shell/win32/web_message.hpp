// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string_view>

#include "shell/bridge/inbound_message.hpp"

namespace kestor::win32 {

// Reads a call as the channel adapter posts it (one string) from the JSON
// text the engine hands over for it (get_WebMessageAsJson): a JSON string
// literal, in which a NUL of a bytes body is escaped, where the plain-string
// getter would end the text at it. Fills message.text with the call as
// UTF-8 (a lone surrogate becomes U+FFFD); a call longer than
// message_lead_units code units is handed on as its lead, with the whole
// read by message.read_whole, which holds `owner` so that `json` stays
// valid. Returns false, and leaves `message` alone, for anything that is
// not a string.
bool read_web_message(std::shared_ptr<const void> owner, std::wstring_view json,
                      InboundMessage& message);

}  // namespace kestor::win32
