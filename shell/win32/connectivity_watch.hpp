// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "shell/platform/windows/network_list.hpp"

namespace kestor::win32 {

// Tells when a connection that failed is worth trying again at once: the
// system's network came back (was offline, is online now) or the machine
// resumed from sleep (WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC, which
// only top-level windows get: a hidden one of its own takes it). Listening
// ends with the object.
class ConnectivityWatch {
 public:
  virtual ~ConnectivityWatch() = default;
};

// Starts listening on the UI thread, whose message loop carries both
// sources; `regained` runs there, once per burst of reports. No watch when
// its window cannot be made.
std::unique_ptr<ConnectivityWatch> watch_connectivity(std::function<void()> regained,
                                                      const windows::NetworkWatcher& network);

}  // namespace kestor::win32
