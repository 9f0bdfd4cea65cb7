// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace kestor {

// Whether the machine has a graphics device that a GL driver can render on:
// a DRM node under `dev`/dri (card* or renderD*), or the device node of a
// driver that brings its own GL stack and may have none (nvidia*). Without
// one, GL contexts on this machine are the software rasteriser's, where the
// engine's "GPU" path emulates the GPU on the processor at a high cost in
// memory and processor time; its plain software path draws the same pixels
// far cheaper. A folder that cannot be read counts as holding nothing.
bool has_graphics_device(const std::filesystem::path& dev = "/dev");

}  // namespace kestor
