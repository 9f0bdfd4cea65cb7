// SPDX-License-Identifier: MIT
#include "shell/families/app_listeners.hpp"

#include <algorithm>
#include <utility>

namespace kestor {

// A flat list searched linearly, where a listener's identity is its event, handler and web view
// label together. The same handler may therefore listen for two events as two entries.
void AppListeners::add(Listener listener) {
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) return;
  m_listeners.push_back(std::move(listener));
}

bool AppListeners::remove(const Listener& listener) {
  const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
  if (it == m_listeners.end()) return false;
  m_listeners.erase(it);
  return true;
}

// Returns copies, so the caller can run deliveries while the list changes.
std::vector<AppListeners::Listener> AppListeners::for_event(std::string_view event) const {
  std::vector<Listener> found;
  for (const auto& listener : m_listeners) {
    if (listener.event == event) found.push_back(listener);
  }
  return found;
}

// Without this, a new page under the same label would receive calls meant for the old page's
// handler ids.
void AppListeners::remove_webview(std::string_view webview_label) {
  std::erase_if(m_listeners,
                [&](const Listener& listener) { return listener.webview_label == webview_label; });
}

}  // namespace kestor
