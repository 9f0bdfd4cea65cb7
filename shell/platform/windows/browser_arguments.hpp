// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "manifest/manifest.hpp"

// How the WebView2 environment is set up, as text: the Win32 backend applies
// it before it creates the environment.
namespace kestor::windows {

// The additional browser arguments a WebView2 environment is created with
// for `window`: the record's own arguments when it gives any; otherwise the
// disabled features, the autoplay policy and, when the record names a
// proxy, the proxy switch.
std::string webview2_browser_arguments(const manifest::WindowConfig& window);

struct EnvironmentVariable {
  std::string name;
  std::string value;
};

// The variable that points the WebView2 loader at a runtime of the
// program's own: only the fixed-runtime install mode has one, the folder it
// names joined to the executable's folder (when that is known). Every other
// mode leaves the environment alone.
std::optional<EnvironmentVariable> webview2_runtime_variable(
    const manifest::WebviewInstallMode& mode,
    const std::optional<std::filesystem::path>& executable_dir);

}  // namespace kestor::windows
