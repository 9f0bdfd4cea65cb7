// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestor {

// Application-level listeners that page script registered with the `app`
// family: which page handler wants which application event. The event family
// delivers to them. Used on the main thread only, like the facilities.
class AppListeners {
 public:
  struct Listener {
    std::string event;
    std::uint32_t handler = 0;  // the page's callback id
    std::string webview_label;  // where the handler lives
    bool operator==(const Listener&) const = default;
  };

  // Registering the same listener again keeps one registration.
  void add(Listener listener);
  // False when no such listener is registered.
  bool remove(const Listener& listener);
  // The listeners of `event`, in registration order.
  std::vector<Listener> for_event(std::string_view event) const;
  // Drops every listener whose handler lives in `webview_label`: its page is gone.
  void remove_webview(std::string_view webview_label);

 private:
  std::vector<Listener> m_listeners;
};

}  // namespace kestor
