// SPDX-License-Identifier: MIT
#include "shell/families/channel_family.hpp"

#include "shell/bridge/args.hpp"

namespace kestor {

// Holds JSON text by channel id until a page collects it: park stores under the mutex, and fetch
// moves the text out and erases the entry, so a second fetch is rejected. Parking again under an
// id not yet fetched replaces the earlier text.
void ChannelFacility::park(std::uint32_t id, std::string json) {
  std::lock_guard lock(m_mutex);
  m_parked[id] = std::move(json);
}

void ChannelFacility::handle(std::string_view command, CommandRequest request,
                             std::vector<access::Grant>) {
  if (command != "fetch") {
    request.reply->reject(command_not_found_text(facility_name, command));
    return;
  }
  auto id = args::find(request, "fetch", "id");
  if (!id) {
    request.reply->reject(id.error_text());
    return;
  }
  // The parser may store a whole number as signed or unsigned, so both are accepted; -1 or 1.5 is
  // rejected as not a u32.
  const auto* number = (*id)->if_uint64();
  std::uint64_t value = 0;
  if (number != nullptr) {
    value = *number;
  } else if (const auto* signed_number = (*id)->if_int64(); signed_number && *signed_number >= 0) {
    value = static_cast<std::uint64_t>(*signed_number);
  } else {
    request.reply->reject(
        args::invalid_args_text("id", "fetch", args::invalid_type_detail(**id, "u32")));
    return;
  }
  std::string json;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_parked.find(static_cast<std::uint32_t>(value));
    // The range test keeps the narrowed key honest: 4294967296 narrows to 0 and would otherwise
    // take channel 0's text.
    if (value > 0xFFFFFFFFu || it == m_parked.end()) {
      request.reply->reject("channel " + std::to_string(value) + " has no data");
      return;
    }
    json = std::move(it->second);
    m_parked.erase(it);
  }
  // Replies after the lock is released, so a large value being sent does not hold up park.
  request.reply->resolve_json(std::move(json));
}

}  // namespace kestor
