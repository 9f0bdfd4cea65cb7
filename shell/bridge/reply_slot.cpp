// SPDX-License-Identifier: MIT
#include "shell/bridge/invoke.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace kestor {

// Funnels each reply, the destructor's fallback included, into send(), where one atomic exchange
// lets a single caller through to the sink.
ReplySlot::~ReplySlot() {
  if (!spent()) send(ReplyKind::failure, R"("command ended without a reply")");
}

bool ReplySlot::send(ReplyKind kind, std::string json) {
  if (m_spent.exchange(true, std::memory_order_acq_rel)) return false;
  if (m_sink) m_sink(kind, std::move(json));
  // True means this call claimed the slot, even when the sink is empty.
  return true;
}

bool ReplySlot::resolve(const boost::json::value& value) {
  return send(ReplyKind::success, boost::json::serialize(value));
}

bool ReplySlot::reject(std::string_view text) {
  return send(ReplyKind::failure, boost::json::serialize(boost::json::string_view(text)));
}

}  // namespace kestor
