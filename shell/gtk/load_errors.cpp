// SPDX-License-Identifier: MIT
#include "shell/gtk/load_errors.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace kestor::gtk {

// Turns a GError from a failed page load into a cause, and separately into a line of text.
// Classification looks at the domain first, because codes have meaning only within their domain;
// resolver and TLS errors need no look at the code. The two functions share no state.
std::optional<LoadFailureCause> classify_load_error(const GError* error) {
  if (error == nullptr) return std::nullopt;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureCause::name_not_found;
  if (error->domain == G_TLS_ERROR) return LoadFailureCause::tls_handshake;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureCause::name_not_found;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureCause::refused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailureCause::timed_out;
      case G_IO_ERROR_CONNECTION_CLOSED:  // also G_IO_ERROR_BROKEN_PIPE
      case G_IO_ERROR_PARTIAL_INPUT:
        return LoadFailureCause::reset;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailureCause::unreachable;
      default:
        // An unlisted I/O code still yields a cause, whereas an unlisted WebKit network code below
        // yields none.
        return LoadFailureCause::other;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_FAILED:
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return LoadFailureCause::other;
      default:  // cancelled, unknown scheme, missing file, download
        return std::nullopt;
    }
  }
  // libsoup's own errors: a reply the client could not read.
  if (g_strcmp0(g_quark_to_string(error->domain), "soup-session-error-quark") == 0)
    return LoadFailureCause::reset;
  // Errors from any other domain also count as no failure to report.
  return std::nullopt;
}

std::string describe_load_error(const GError* error) {
  if (error == nullptr) return "no error given";
  // A std::string cannot be built from a null pointer, so a missing message becomes empty text. A
  // timeout reads "Timed out [g-io-error-quark 24]".
  std::string text = error->message != nullptr ? error->message : "";
  text += " [";
  text += g_quark_to_string(error->domain);
  text += ' ';
  text += std::to_string(error->code);
  text += ']';
  return text;
}

}  // namespace kestor::gtk
