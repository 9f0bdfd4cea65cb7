// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kestor::windows {

// A subscription to the system's reports about its network; it ends with
// the object.
class NetworkWatch {
 public:
  virtual ~NetworkWatch() = default;
};

// What starts a NetworkWatch: watch_network() in the program, a fake in
// tests. `changed(online)` runs on the calling thread.
using NetworkWatcher =
    std::function<std::unique_ptr<NetworkWatch>(std::function<void(bool online)> changed)>;

// Whether the Network List Manager's connectivity flags mean a network that
// can carry traffic: a subnet, a local network or the internet, over IPv4
// or IPv6. The panel may well live on the local network.
bool carries_traffic(std::uint32_t connectivity);

// Listens to the Network List Manager's connectivity changes: its events
// come through the message loop of the calling thread (a single-threaded
// apartment). `changed` first gets the state at the start, then each
// change. Nothing (and no call) when the system offers no such manager.
std::unique_ptr<NetworkWatch> watch_network(std::function<void(bool online)> changed);

}  // namespace kestor::windows
