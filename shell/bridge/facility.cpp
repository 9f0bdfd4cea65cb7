// SPDX-License-Identifier: MIT
#include "shell/bridge/facility.hpp"

#include <algorithm>

namespace kestor {

// Words the answers to calls that find no handler, and keeps the owning list of facilities,
// searched by name in registration order.
std::string command_not_found_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not found");
  return text;
}

std::string command_not_found_text(std::string_view family, std::string_view command) {
  std::string text = "Command ";
  text.append(access::plugin_prefix).append(family).append("|").append(command);
  text.append(" not found");
  return text;
}

std::string family_not_found_text(std::string_view family) {
  std::string text = "plugin ";
  text.append(family).append(" not found");
  return text;
}

void FacilityList::add(std::unique_ptr<Facility> facility) {
  const auto name = facility->name();
  // Destroys the earlier facility of that name, so pointers find() gave out for it dangle; `name`
  // stays usable, as the new one is not in the list yet.
  std::erase_if(m_items, [&](const auto& item) { return item->name() == name; });
  m_items.push_back(std::move(facility));
}

Facility* FacilityList::find(std::string_view name) const {
  for (const auto& item : m_items)
    if (item->name() == name) return item.get();
  return nullptr;
}

// The views own no text, so they must not outlive their facilities.
std::vector<std::string_view> FacilityList::names() const {
  std::vector<std::string_view> out;
  out.reserve(m_items.size());
  for (const auto& item : m_items) out.push_back(item->name());
  return out;
}

}  // namespace kestor
