// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "shell/engine/engine.hpp"

// The monitors as the system reports them to a per-monitor DPI aware
// process: in physical pixels. UI thread.
namespace kestor::win32 {

// The effective DPI of `monitor` (96 when the system cannot say).
UINT monitor_dpi(HMONITOR monitor);

std::optional<MonitorInfo> monitor_info(HMONITOR monitor);
std::vector<MonitorInfo> all_monitors();

}  // namespace kestor::win32
