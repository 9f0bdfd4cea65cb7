// SPDX-License-Identifier: MIT
#include "shell/engine_arguments.hpp"

namespace kestor {

std::string webview2_browser_arguments(const manifest::WindowConfig& window) {
  if (window.additional_browser_args) return *window.additional_browser_args;
  std::string arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  // Media autoplay is allowed.
  arguments.append(" --autoplay-policy=no-user-gesture-required");
  if (window.proxy_url) arguments.append(" --proxy-server=").append(window.proxy_url->buffer());
  return arguments;
}

}  // namespace kestor
