// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

namespace kestor {

using Bytes = std::vector<std::uint8_t>;

// A call's argument body: the decoded argument object, or raw bytes when the
// page passed an array, an ArrayBuffer or a typed array.
using InvokeBody = std::variant<boost::json::value, Bytes>;

using Headers = std::vector<std::pair<std::string, std::string>>;

enum class ReplyKind { success, failure };

// Takes exactly one reply per call. Any thread may reply: the first reply is
// delivered to the sink and every later one is ignored, so a reply is sent at
// most once. The sink is the channel's; it moves the reply to the UI thread
// itself when it must.
class ReplySlot {
 public:
  using Sink = std::function<void(ReplyKind kind, std::string json)>;

  explicit ReplySlot(Sink sink) : m_sink(std::move(sink)) {}
  // A slot that was never used answers with a failure, so that no promise in
  // the page waits forever because a handler forgot to reply.
  ~ReplySlot();
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  // The value is JSON text; the caller guarantees it is valid JSON.
  bool resolve_json(std::string json) { return send(ReplyKind::success, std::move(json)); }
  bool reject_json(std::string json) { return send(ReplyKind::failure, std::move(json)); }
  bool resolve(const boost::json::value& value);
  // Rejects with `text` encoded as a JSON string.
  bool reject(std::string_view text);
  // Uses up the slot without sending anything: the call is dropped.
  void discard() { m_spent.exchange(true); }

  bool spent() const { return m_spent.load(std::memory_order_acquire); }

 private:
  bool send(ReplyKind kind, std::string json);

  Sink m_sink;
  std::atomic<bool> m_spent{false};
};

// One command call as the native side receives it.
struct CommandRequest {
  std::string command;  // UTF-8, exactly as the page gave it
  InvokeBody body;
  Headers headers;
  std::string window_label;
  std::string webview_label;
  // Address of the calling page as the engine reports it, never as the page
  // claims it.
  std::string url;
  std::shared_ptr<ReplySlot> reply;
};

}  // namespace kestor
