// SPDX-License-Identifier: MIT
#include "shell/platform/windows/browser_arguments.hpp"

namespace kestor::windows {

// Prepares WebView2's settings: the browser's command-line arguments and, for a fixed runtime, the
// variable that names its folder.
std::string webview2_browser_arguments(const manifest::WindowConfig& window) {
  // The window's own arguments replace the defaults entirely, so neither the autoplay switch nor
  // `proxy_url` is added to them.
  if (window.additional_browser_args) return *window.additional_browser_args;
  std::string arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  // Media autoplay is allowed.
  arguments.append(" --autoplay-policy=no-user-gesture-required");
  if (window.proxy_url) arguments.append(" --proxy-server=").append(window.proxy_url->buffer());
  return arguments;
}

std::optional<EnvironmentVariable> webview2_runtime_variable(
    const manifest::WebviewInstallMode& mode,
    const std::optional<std::filesystem::path>& executable_dir) {
  const auto* fixed = std::get_if<manifest::FixedRuntime>(&mode);
  if (fixed == nullptr || !executable_dir) return std::nullopt;
  // A relative runtime path is taken from the executable's folder.
  return EnvironmentVariable{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                             (*executable_dir / fixed->path).string()};
}

}  // namespace kestor::windows
