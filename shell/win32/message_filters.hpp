// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

namespace kestor::win32 {

// What the message loop runs on each message before it translates and
// dispatches it: menu accelerators, dialog keys. A filter that returns true
// has handled the message, which then goes no further. UI thread only.
class MessageFilters {
 public:
  using Filter = std::function<bool(MSG&)>;

  int add(Filter filter) {
    m_filters.emplace_back(++m_last_id, std::move(filter));
    return m_last_id;
  }
  void remove(int id) {
    std::erase_if(m_filters, [id](const auto& entry) { return entry.first == id; });
  }
  bool run(MSG& message) {
    // A filter may add or remove filters while it runs.
    const auto filters = m_filters;
    for (const auto& [id, filter] : filters)
      if (filter(message)) return true;
    return false;
  }

 private:
  int m_last_id = 0;
  std::vector<std::pair<int, Filter>> m_filters;
};

}  // namespace kestor::win32
