// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

// Tells when a connection that failed is worth trying again at once: the
// system's network came up or changed (GIO's network monitor, which follows
// the kernel's routes or the desktop's network manager), or the machine woke
// from sleep (logind's PrepareForSleep on the system bus). Either source may
// be missing, as in a container or without a system bus; the monitor then
// hears nothing from it.
namespace kestor::desktop {

class ConnectivityMonitor {
 public:
  virtual ~ConnectivityMonitor() = default;
};

// Starts listening on the thread's default main context; `regained` runs
// there, once per burst of changes. Listening ends with the returned object.
std::unique_ptr<ConnectivityMonitor> watch_connectivity(std::function<void()> regained);

}  // namespace kestor::desktop
