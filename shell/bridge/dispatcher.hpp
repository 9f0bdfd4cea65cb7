// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "access/origin.hpp"
#include "access/permission_table.hpp"
#include "base/rate_limiter.hpp"
#include "base/result.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/bridge/inbound_message.hpp"
#include "shell/bridge/invoke.hpp"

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

// The largest argument body of one call, in bytes: its JSON text as UTF-8, or
// its raw bytes. A larger body is refused before it is read or decoded. The
// UI thread spends about 70 ms of processor time per MiB of a greet call's
// body (the engine's copies and conversions included; the dispatcher's own
// share is under 2 ms), so this keeps one call's stall of it under about
// 100 ms (bench/run_bodies.sh, bench/bridge_bench.cpp).
inline constexpr std::size_t max_body_bytes = 1024 * 1024;

// "Command <command> has a body of [at least ]<size> bytes, over the limit of
// <max_body_bytes> bytes". `at_least` when only a lower bound of the size is
// known, for a body that was refused without being read.
std::string body_too_large_text(std::string_view command, std::size_t size, bool at_least);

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

// Decodes an argument body; an empty text is the default empty object. A
// string escape of a lone surrogate reads as U+FFFD, as it does in the
// command name and the headers (which the page makes well formed).
Result<boost::json::value> parse_body(std::string_view command, std::string_view text);

// JSON text with every \u escape of a lone surrogate replaced by \ufffd;
// everything else, surrogate pairs included, unchanged.
std::string replace_lone_surrogate_escapes(std::string_view json);

// The length of UTF-8 text in UTF-16 code units.
std::size_t utf16_length(std::string_view utf8);

// Routes every call: the run-key check, "plugin:" routing, the permission
// check, the facility or the command table, and the not-found answer. Runs on
// the UI thread, one call at a time; replies may come from any thread.
class Dispatcher {
 public:
  using Responder = kestor::Responder;

  Dispatcher(std::string run_key, const access::PermissionTable& permissions,
             access::OriginTest origins, const FacilityList& facilities);

  void set_command_handler(CommandHandler* handler) { m_handler = handler; }
  // The clock of the dropped-message lines; tests set their own.
  void set_clock(std::function<RateLimiter::Clock::time_point()> now) { m_now = std::move(now); }

  // A message holds one call or a batch of them (shell/bridge/batch.hpp):
  // each call of a batch goes through the same checks, one at a time in
  // their order, and its reply travels back with the others of the batch.
  void dispatch(InboundMessage message, Responder respond);
  // The ordered checks for a request that already carries its reply slot.
  void dispatch(std::string_view key, CommandRequest request);

  // Reply text for the page: the callback id, a space, the JSON value.
  static std::string reply_text(std::uint32_t callback_id, std::string_view json);

 private:
  bool key_matches(std::string_view key) const;
  // One call whose lead key has been checked.
  void dispatch_call(InboundMessage message, Responder respond);
  void dispatch_batch(InboundMessage message, const Responder& respond);
  // One message without the run's key: a line on standard error, at most
  // one a second, with the count of those held back.
  void note_dropped();
  // The count of the held-back ones, once a second has passed.
  void report_dropped();
  // Answers a keyed call whose envelope cannot be read, if its callback ids
  // can be.
  void answer_unreadable(std::string_view text, std::string_view why, const Responder& respond);
  // For a message handed in as its lead: answers and returns true when its
  // envelope or its body is too long to be read.
  bool refuse_long(const InboundMessage& message, const Responder& respond);

  std::string m_run_key;
  const access::PermissionTable& m_permissions;
  access::OriginTest m_origins;
  const FacilityList& m_facilities;
  CommandHandler* m_handler = nullptr;
  RateLimiter m_drops{std::chrono::seconds(1)};
  std::function<RateLimiter::Clock::time_point()> m_now = RateLimiter::Clock::now;
};

}  // namespace kestor
