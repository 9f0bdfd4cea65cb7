// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"
#include "shell/bridge/invoke.hpp"

namespace kestor {

// Something native that a page holds by handle: an image, a menu, a menu
// item. Shared: a menu keeps its items alive after the page closed their
// handles.
class Resource {
 public:
  virtual ~Resource() = default;
};

// The handles ("rid") each web view holds. A handle is only valid in the web
// view it was given to, and everything a web view held goes when its page is
// replaced or its window is destroyed. Handles are never reused while the
// same web view still holds them. Main thread only, like the facilities.
class ResourceTable {
 public:
  using Rid = std::uint32_t;

  // Gives `webview` a new handle to `resource`.
  Rid add(std::string_view webview, std::shared_ptr<Resource> resource);
  // The handle `webview` already has for `resource` (its first one), or a
  // new one. Constant time.
  Rid hold(std::string_view webview, const std::shared_ptr<Resource>& resource);
  // Null when `webview` holds no such handle.
  std::shared_ptr<Resource> get(std::string_view webview, Rid rid) const;
  // False when `webview` held no such handle.
  bool close(std::string_view webview, Rid rid);
  // Drops every handle of `webview`.
  void release_all(std::string_view webview);
  std::size_t size(std::string_view webview) const;

 private:
  // How a web view holds one resource: its first handle, and how many.
  struct Held {
    Rid first = 0;
    std::size_t count = 0;
  };
  // One web view's handles, and the same by resource, so that hold() does
  // not search.
  struct Handles {
    std::map<Rid, std::shared_ptr<Resource>> by_rid;
    std::unordered_map<const Resource*, Held> by_resource;
  };
  std::map<std::string, Handles, std::less<>> m_tables;
  Rid m_next = 1;
};

// Reads the handle argument `key` (an unsigned 32-bit integer) and finds
// what the calling web view holds under it, as a `T`. `what` names the
// expected kind in the error ("an image").
Result<ResourceTable::Rid> read_rid(const CommandRequest& request, std::string_view command,
                                    std::string_view key);
Result<std::shared_ptr<Resource>> find_resource(const ResourceTable& table,
                                                const CommandRequest& request,
                                                std::string_view command, std::string_view key);

template <class T>
Result<std::shared_ptr<T>> find_resource_as(const ResourceTable& table,
                                            const CommandRequest& request, std::string_view command,
                                            std::string_view key, std::string_view what) {
  auto found = find_resource(table, request, command, key);
  if (!found) return found.error();
  auto typed = std::dynamic_pointer_cast<T>(*found);
  if (!typed) {
    const auto rid = read_rid(request, command, key);
    return make_error("resource " + std::to_string(*rid) + " is not " + std::string(what));
  }
  return typed;
}

}  // namespace kestor
