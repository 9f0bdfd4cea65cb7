// SPDX-License-Identifier: MIT
// Runs in the page's web process, in debug builds only: writes each console
// message of the page to standard error, which the web process shares with
// the program. The engine reports console messages to the web process's
// extensions only; nothing is injected into the page for it.
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

#include "shell/engine/console_line.hpp"

namespace {

const char* level_name(WebKitConsoleMessageLevel level) {
  switch (level) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO:
      return "info";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
      return "warning";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
      return "error";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG:
      return "debug";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG:
      break;
  }
  return "log";
}

void on_console_message(WebKitWebPage*, WebKitConsoleMessage* message, gpointer) {
  const char* source = webkit_console_message_get_source_id(message);
  const char* text = webkit_console_message_get_text(message);
  const auto line = kestor::console_line(
      level_name(webkit_console_message_get_level(message)), source != nullptr ? source : "",
      webkit_console_message_get_line(message), text != nullptr ? text : "");
  // One write per line, so that lines of several pages do not interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
