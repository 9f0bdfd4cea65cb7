// SPDX-License-Identifier: MIT
#include "shell/engine/resource_table.hpp"

#include <limits>
#include <utility>

#include <boost/json/value.hpp>

#include "shell/bridge/args.hpp"

namespace kestor {

// Handles come from one counter shared by all web views, so a number freed in one is not handed
// out again until the counter wraps.
ResourceTable::Rid ResourceTable::add(std::string_view webview,
                                      std::shared_ptr<Resource> resource) {
  auto it = m_tables.find(webview);
  if (it == m_tables.end()) it = m_tables.emplace(std::string(webview), Handles{}).first;
  auto& handles = it->second;
  // After the counter wraps, skip 0 and every handle still held.
  while (m_next == 0 || handles.by_rid.contains(m_next)) ++m_next;
  const Rid rid = m_next++;
  // The raw pointer is the key here, so this has to happen before `resource` is moved into by_rid
  // below.
  auto& held = handles.by_resource[resource.get()];
  // `first` is the lowest handle, not the oldest: after the counter wraps, a resource held as
  // 4294967295 may get 5 as well, and 5 becomes its first.
  if (held.count++ == 0 || rid < held.first) held.first = rid;
  handles.by_rid.emplace(rid, std::move(resource));
  return rid;
}

ResourceTable::Rid ResourceTable::hold(std::string_view webview,
                                       const std::shared_ptr<Resource>& resource) {
  // A known resource gets its existing handle back and its count does not rise, so a single
  // close() ends that handle however often hold() returned it.
  if (const auto it = m_tables.find(webview); it != m_tables.end()) {
    const auto& by_resource = it->second.by_resource;
    if (const auto held = by_resource.find(resource.get()); held != by_resource.end())
      return held->second.first;
  }
  return add(webview, resource);
}

std::shared_ptr<Resource> ResourceTable::get(std::string_view webview, Rid rid) const {
  const auto it = m_tables.find(webview);
  if (it == m_tables.end()) return nullptr;
  const auto found = it->second.by_rid.find(rid);
  return found == it->second.by_rid.end() ? nullptr : found->second;
}

bool ResourceTable::close(std::string_view webview, Rid rid) {
  const auto it = m_tables.find(webview);
  if (it == m_tables.end()) return false;
  auto& handles = it->second;
  const auto found = handles.by_rid.find(rid);
  if (found == handles.by_rid.end()) return false;
  // Moved out so that the resource outlives its by_rid entry: its address is still needed to find
  // the by_resource entry. If this was the last reference, the resource is destroyed on return,
  // when both maps agree again.
  const auto resource = std::move(found->second);
  handles.by_rid.erase(found);
  const auto held = handles.by_resource.find(resource.get());
  // The two maps change together: the by_resource entry lasts exactly as long as some handle in
  // by_rid refers to the resource.
  if (--held->second.count == 0) {
    handles.by_resource.erase(held);
  } else if (held->second.first == rid) {
    // Only a resource given several handles gets here: find its next one.
    for (const auto& [other, same] : handles.by_rid) {
      // by_rid is in ascending order, so the first match is the lowest handle left: with 3, 7 and
      // 9 held, closing 3 makes 7 the first.
      if (same == resource) {
        held->second.first = other;
        break;
      }
    }
  }
  return true;
}

// Only this table's references go; a resource that something else still shares lives on.
void ResourceTable::release_all(std::string_view webview) {
  if (const auto it = m_tables.find(webview); it != m_tables.end()) m_tables.erase(it);
}

std::size_t ResourceTable::size(std::string_view webview) const {
  const auto it = m_tables.find(webview);
  return it == m_tables.end() ? 0 : it->second.by_rid.size();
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
  // The lookup uses the label of the calling web view, so a handle given to another one is
  // reported as not found.
  auto resource = table.get(request.webview_label, *rid);
  if (!resource) return make_error("no resource with id " + std::to_string(*rid));
  return resource;
}

}  // namespace kestor
