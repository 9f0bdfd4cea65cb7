// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/bridge/inbound_message.hpp"

namespace kestor {

// Calls a page makes in the same task travel as one message, a batch:
//
//   {"k":"<key>","n":[<length>,...]}\n<call><call>...
//
// Each <call> is the text of one call exactly as it travels alone (envelope
// line, newline, body), and its <length> is in UTF-16 code units, as the page
// counts them. The batch line has to end within the message's lead.
//
// The page sends a call longer than the lead alone and keeps a batch within
// max_body_bytes of calls and max_batch_calls calls; the native side reads a
// batch of up to max_batch_units in all.
inline constexpr std::size_t max_batch_calls = 4096;
inline constexpr std::size_t max_batch_units = 2 * 1024 * 1024;

// True when a message that carries a key opens a batch, not a single call.
bool is_batch(std::string_view text);

struct BatchHeader {
  std::vector<std::size_t> lengths;  // of the calls, in code units
  std::size_t calls_at = 0;          // where the first call starts in the text
};

Result<BatchHeader> parse_batch_header(std::string_view text);

// Cuts `text` (the calls, UTF-8) at the header's lengths. Every call that
// starts within the text is added to `calls`, the last one perhaps cut
// short, so that the caller can still answer those whose callback ids it can
// read; the result says whether the lengths and the text agree.
Result<void> split_batch(std::string_view text, const std::vector<std::size_t>& lengths,
                         std::vector<std::string_view>& calls);

// The replies to the calls of one batch, sent back as one text: the replies
// one per line, in the order they were made. The page tells the calls apart
// by the callback id that leads each line (JSON text holds no raw newline).
// The text goes once every call handed a responder has replied or has been
// dropped, and once the batch is sealed: one engine reply answers one
// message. Safe to use from any thread.
class BatchReplies : public std::enable_shared_from_this<BatchReplies> {
 public:
  explicit BatchReplies(Responder respond) : m_respond(std::move(respond)) {}

  // The responder for one more call of the batch. A call that is dropped
  // without a reply counts as answered once its responder is gone.
  Responder call_responder();
  // Every call has been handed on. Once, after the last call_responder().
  void seal() { add(nullptr); }

 private:
  class Call;
  // One call's reply, or nullptr for a call dropped without one (or the seal).
  void add(const std::string* reply);

  std::mutex m_mutex;
  Responder m_respond;
  std::string m_text;
  // Calls whose reply is not in yet, and one for the seal.
  std::size_t m_open = 1;
};

}  // namespace kestor
