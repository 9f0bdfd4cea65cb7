// SPDX-License-Identifier: MIT
#include "shell/families/resource_table.hpp"

#include <limits>
#include <utility>

#include <boost/json/value.hpp>

#include "shell/args.hpp"

namespace kestor {

// Maps numeric handles to shared resources, with a separate map for each webview label. Lookups
// search only the map of the label they are given, so a handle means nothing outside its own
// webview. One counter numbers the handles of all webviews. A webview's map appears with its first
// add and stays, even when empty, until release_all drops it.
ResourceTable::Rid ResourceTable::add(std::string_view webview,
                                      std::shared_ptr<Resource> resource) {
  auto it = m_tables.find(webview);
  if (it == m_tables.end()) it = m_tables.emplace(std::string(webview), Handles{}).first;
  auto& handles = it->second;
  // After the counter wraps, skip 0 and every handle still held.
  while (m_next == 0 || handles.contains(m_next)) ++m_next;
  const Rid rid = m_next++;
  handles.emplace(rid, std::move(resource));
  return rid;
}

// Compares pointers, not contents: an object already held gets its existing handle back, while add
// would give it a second one. The search is linear in the webview's handles.
ResourceTable::Rid ResourceTable::hold(std::string_view webview,
                                       const std::shared_ptr<Resource>& resource) {
  if (const auto it = m_tables.find(webview); it != m_tables.end()) {
    for (const auto& [rid, held] : it->second)
      if (held == resource) return rid;
  }
  return add(webview, resource);
}

// An unknown webview and an unknown handle both give null. The returned pointer shares ownership,
// so the resource outlives a later close.
std::shared_ptr<Resource> ResourceTable::get(std::string_view webview, Rid rid) const {
  const auto it = m_tables.find(webview);
  if (it == m_tables.end()) return nullptr;
  const auto found = it->second.find(rid);
  return found == it->second.end() ? nullptr : found->second;
}

bool ResourceTable::close(std::string_view webview, Rid rid) {
  const auto it = m_tables.find(webview);
  // Erasing drops only the table's reference; the resource lives on while others share it. Closing
  // the same handle twice gives true, then false.
  return it != m_tables.end() && it->second.erase(rid) == 1;
}

void ResourceTable::release_all(std::string_view webview) {
  if (const auto it = m_tables.find(webview); it != m_tables.end()) m_tables.erase(it);
}

std::size_t ResourceTable::size(std::string_view webview) const {
  const auto it = m_tables.find(webview);
  return it == m_tables.end() ? 0 : it->second.size();
}

Result<ResourceTable::Rid> read_rid(const CommandRequest& request, std::string_view command,
                                    std::string_view key) {
  return args::read_u32(request, command, key);
}

Result<std::shared_ptr<Resource>> find_resource(const ResourceTable& table,
                                                const CommandRequest& request,
                                                std::string_view command, std::string_view key) {
  const auto rid = read_rid(request, command, key);
  if (!rid) return rid.error();
  // The label comes from the request, not from an argument, so a page reaches only handles of its
  // own webview.
  auto resource = table.get(request.webview_label, *rid);
  if (!resource) return make_error("no resource with id " + std::to_string(*rid));
  return resource;
}

}  // namespace kestor
