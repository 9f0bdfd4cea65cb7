// SPDX-License-Identifier: MIT
#pragma once

namespace kestor::windows {

// Turns the system's reports about its network into the moments worth a
// retry: the network was gone and is back. A report that it is still
// there (a second adapter, an address renewed) retries nothing. Before the
// first report the network counts as there, so that a machine that never
// lost it is left alone. Pure.
class ConnectivityEdge {
 public:
  // The system's latest word; true when it was offline and is online now.
  bool regained(bool online) {
    const bool was_offline = m_offline;
    m_offline = !online;
    return was_offline && online;
  }

 private:
  bool m_offline = false;
};

}  // namespace kestor::windows
