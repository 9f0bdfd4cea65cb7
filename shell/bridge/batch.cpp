// SPDX-License-Identifier: MIT
#include "shell/bridge/batch.hpp"

#include <atomic>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

namespace kestor {
namespace {

// After the key, a single call goes on with its callback ids, a batch with
// its lengths.
constexpr std::string_view batch_lengths = R"(","n":[)";

}  // namespace

bool is_batch(std::string_view text) {
  // Works on the raw characters without parsing: batch_lengths begins with the key's closing
  // quote, so the match is made from that quote on. A single call has `","s":` there and fails it.
  constexpr std::string_view open = R"({"k":")";
  if (!text.starts_with(open)) return false;
  const auto quote = text.find('"', open.size());
  return quote != std::string_view::npos && text.substr(quote).starts_with(batch_lengths);
}

Result<BatchHeader> parse_batch_header(std::string_view text) {
  const auto newline = text.find('\n');
  // Only the lead of a long message may be at hand here; without the newline the lengths could be
  // cut off in the middle.
  if (newline == std::string_view::npos) return make_error("the batch line does not end");
  boost::json::parse_options options;
  // The object and its array of lengths use two levels, so deeper nesting is cut off early.
  options.max_depth = 3;
  boost::system::error_code ec;
  const auto parsed = boost::json::parse(text.substr(0, newline), ec, {}, options);
  if (ec) return make_error("the batch line cannot be read: " + ec.message());
  const auto* object = parsed.if_object();
  const auto* lengths = object != nullptr ? object->if_contains("n") : nullptr;
  if (lengths == nullptr || !lengths->is_array()) return make_error("the batch has no lengths");
  const auto& list = lengths->get_array();
  if (list.empty() || list.size() > max_batch_calls)
    return make_error("a batch holds 1 to " + std::to_string(max_batch_calls) + " calls");
  BatchHeader header;
  header.lengths.reserve(list.size());
  for (const auto& length : list) {
    const auto* n = length.if_int64();
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // one. Zero is refused as well: each length has to cover at least one code unit.
    if (n == nullptr || *n < 1 || static_cast<std::uint64_t>(*n) > max_batch_units)
      return make_error("a call's length in the batch is not a count of 1 to " +
                        std::to_string(max_batch_units));
    header.lengths.push_back(static_cast<std::size_t>(*n));
  }
  // A byte offset into the text, unlike the lengths, which count code units.
  header.calls_at = newline + 1;
  return header;
}

Result<void> split_batch(std::string_view text, const std::vector<std::size_t>& lengths,
                         std::vector<std::string_view>& calls) {
  // `at` counts bytes and `units` counts code units; both advance together. For a length of 3, "a"
  // followed by a four-byte emoji takes 1 + 2 units and moves `at` by 5.
  std::size_t at = 0;
  for (const auto length : lengths) {
    if (at >= text.size()) return make_error("the batch is shorter than its lengths");
    const auto start = at;
    std::size_t units = 0;
    bool whole = true;
    while (units < length) {
      if (at >= text.size()) {
        whole = false;
        break;
      }
      const auto lead = static_cast<unsigned char>(text[at]);
      // UTF-8: one to three bytes make one code unit, four bytes two.
      const std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      const std::size_t step = bytes == 4 ? 2 : 1;
      // Three ways to disagree: the position is in the middle of a character, the length would end
      // between the two units of a four-byte character, or the text stops before the character
      // does.
      if ((lead & 0xC0) == 0x80 || units + step > length || at + bytes > text.size()) {
        whole = false;
        break;
      }
      units += step;
      at += bytes;
    }
    if (!whole) {
      // The caller gets the rest of the text as the last call, enough to look for callback ids at
      // its start.
      calls.push_back(text.substr(start));
      return make_error("a call's length in the batch does not match its text");
    }
    calls.push_back(text.substr(start, at - start));
  }
  if (at != text.size()) return make_error("the batch is longer than its lengths");
  return {};
}

// One call's share of the batch: reports its reply, or that it has none
// once the last copy of its responder is gone.
class BatchReplies::Call {
 public:
  explicit Call(std::shared_ptr<BatchReplies> batch) : m_batch(std::move(batch)) {}
  // A second copy would have its own flag and destructor and so report the same call twice.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    // The exchange lets exactly one of reply and destructor through, whichever thread comes first,
    // so each call lowers the open count once.
    if (!m_replied.exchange(true)) m_batch->add(nullptr);
  }

  void reply(const std::string& text) {
    if (!m_replied.exchange(true)) m_batch->add(&text);
  }

 private:
  std::shared_ptr<BatchReplies> m_batch;
  std::atomic<bool> m_replied{false};
};

Responder BatchReplies::call_responder() {
  {
    const std::lock_guard lock(m_mutex);
    // Counted before the responder exists, so the call cannot finish ahead of being counted. The
    // seal's own share keeps the count above zero until the last call is handed out.
    ++m_open;
  }
  // The lambda shares one Call among all its copies, and the Call keeps the batch alive.
  // shared_from_this() needs the batch to be owned by a shared_ptr already.
  auto call = std::make_shared<Call>(shared_from_this());
  return [call](std::string text) { call->reply(text); };
}

void BatchReplies::add(const std::string* reply) {
  std::string text;
  {
    const std::lock_guard lock(m_mutex);
    if (reply != nullptr) {
      if (!m_text.empty()) m_text.push_back('\n');
      m_text.append(*reply);
    }
    // With two calls the count goes from 1 to 3, and two replies and the seal bring it to 0 in any
    // order. If no call replied, the text is empty and nothing is sent.
    if (--m_open != 0 || m_text.empty()) return;
    text = std::move(m_text);
  }
  // Called after the lock is released, so the responder's work does not hold up other threads.
  // Only the add() that reaches zero gets this far.
  m_respond(std::move(text));
}

}  // namespace kestor
