// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "access/origin.hpp"
#include "access/permission_table.hpp"
#include "shell/facility.hpp"
#include "shell/inbound_message.hpp"
#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace kestor {

// The application's own commands (those without the "plugin:" prefix).
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Returns true when it handled the request, having used its reply slot
  // exactly once; false leaves the slot unused.
  virtual bool handle(CommandRequest& request) = 0;
};

// Handles nothing: the handler in place until the command table is installed.
class NoCommands final : public CommandHandler {
 public:
  bool handle(CommandRequest&) override { return false; }
};

// The envelope of a call: {"k":key,"s":id,"e":id,"c":command,"h":{headers}},
// with "b":1 when the body is bytes written as a binary string (one code
// point from 0 to 255 per byte, UTF-8 encoded in the text).
struct Envelope {
  std::string key;
  std::string command;
  std::uint32_t success_id = 0;
  std::uint32_t error_id = 0;
  Headers headers;
  std::string_view body;  // points into the message text
  bool binary_body = false;
};

// The bytes of a binary-string body; nothing for a code point above 255 or
// text that is not UTF-8.
std::optional<Bytes> decode_binary_string(std::string_view text);

Result<Envelope> parse_envelope(std::string_view text);
// Only the leading key and callback ids, for a call whose envelope does not
// parse as a whole.
Result<Envelope> parse_envelope_lead(std::string_view text);

// Nesting deeper than this in an argument body is refused.
inline constexpr std::size_t max_body_depth = 128;

// Decodes an argument body; an empty text is the default empty object.
Result<boost::json::value> parse_body(std::string_view command, std::string_view text);

// Routes every call: the run-key check, "plugin:" routing, the permission
// check, the facility or the command table, and the not-found answer. Runs on
// the UI thread, one call at a time; replies may come from any thread.
class Dispatcher {
 public:
  using Responder = kestor::Responder;

  Dispatcher(std::string run_key, const access::PermissionTable& permissions,
             access::OriginTest origins, const FacilityList& facilities);

  void set_command_handler(CommandHandler* handler) { m_handler = handler; }

  void dispatch(InboundMessage message, Responder respond);
  // The ordered checks for a request that already carries its reply slot.
  void dispatch(std::string_view key, CommandRequest request);

  // Reply text for the page: the callback id, a space, the JSON value.
  static std::string reply_text(std::uint32_t callback_id, std::string_view json);

 private:
  bool key_matches(std::string_view key) const;

  std::string m_run_key;
  const access::PermissionTable& m_permissions;
  access::OriginTest m_origins;
  const FacilityList& m_facilities;
  CommandHandler* m_handler = nullptr;
};

}  // namespace kestor
