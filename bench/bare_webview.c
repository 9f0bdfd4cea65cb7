// SPDX-License-Identifier: MIT
// The smallest honest GTK3 + WebKitGTK window: the baseline that the start-up
// and round-trip benchmarks hold Kestor against.
//
//   bare_webview URL [--echo]
//
// Loads URL in a 1280x800 window on the default web context and prints
// `load-finished <ms>` once, when the first load finishes. The milliseconds
// count from the process's start as the kernel recorded it (/proc/self/stat
// starttime, on CLOCK_BOOTTIME), so dynamic linking is included; the kernel
// keeps that time in clock ticks, so the figure has a 10 ms resolution. The
// benchmark scripts time both programs from outside on CLOCK_MONOTONIC; this
// line is a cross-check.
//
// With --echo it also offers the two page-to-native channels a program could
// build its bridge on, each answering with what it was sent:
//   - the script-message handler `bare`, which replies to
//     window.webkit.messageHandlers.bare.postMessage(text) with text;
//   - the script-message handler `bare_bytes`, which takes bytes written as a
//     binary string (one character per byte, as Kestor's bridge sends them),
//     decodes them and replies with their count;
//   - the URI scheme `bare-echo`, which answers a request with its body (or,
//     without a body, its path) and allows any origin to read the answer.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char k_echo_scheme[] = "bare-echo";
static const char k_echo_handler[] = "bare";
static const char k_bytes_handler[] = "bare_bytes";

// Process start on CLOCK_BOOTTIME in milliseconds, or -1 when /proc cannot
// tell. Field 22 of /proc/self/stat; field 2 (the command name) may hold
// spaces and parentheses, so parsing starts after its last ')'.
static double process_start_ms(void) {
  gchar* stat = NULL;
  if (!g_file_get_contents("/proc/self/stat", &stat, NULL, NULL)) return -1;
  const char* p = strrchr(stat, ')');
  double result = -1;
  // After ')' come fields 3..; starttime is field 22, the 20th of those.
  for (int field = 3; p && field <= 22; ++field) {
    p = strchr(p + 1, ' ');
    if (p && field == 22) {
      unsigned long long ticks = g_ascii_strtoull(p + 1, NULL, 10);
      result = (double)ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK);
    }
  }
  g_free(stat);
  return result;
}

static double boottime_now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
  (void)view;
  gboolean* reported = user_data;
  if (event != WEBKIT_LOAD_FINISHED || *reported) return;
  *reported = TRUE;
  double start = process_start_ms();
  printf("load-finished %.0f\n", start < 0 ? -1.0 : boottime_now_ms() - start);
  fflush(stdout);
}

static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer user_data) {
  (void)view;
  (void)event;
  (void)user_data;
  fprintf(stderr, "load-failed %s: %s\n", uri, error->message);
  return FALSE;
}

// Replies to a script message with the message's own string value.
static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer user_data) {
  (void)manager;
  (void)user_data;
  gchar* text = jsc_value_to_string(message);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

// Decodes a binary string (its UTF-8 form, code points 0 to 255) into bytes
// and replies with their count, or with -1 for a code point above 255.
static gboolean on_bytes_message(WebKitUserContentManager* manager, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer user_data) {
  (void)manager;
  (void)user_data;
  GBytes* text = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const guint8* utf8 = g_bytes_get_data(text, &size);
  GByteArray* bytes = g_byte_array_sized_new((guint)size);
  g_byte_array_set_size(bytes, (guint)size);
  guint count = 0;
  gboolean ok = TRUE;
  for (gsize i = 0; i < size && ok; ++i) {
    guint8 byte = utf8[i];
    if (byte >= 0x80) {
      ok = (byte == 0xC2 || byte == 0xC3) && i + 1 < size;
      if (ok) byte = (guint8)(((byte & 0x1F) << 6) | (utf8[++i] & 0x3F));
    }
    bytes->data[count++] = byte;
  }
  g_byte_array_set_size(bytes, count);
  JSCValue* answer =
      jsc_value_new_number(jsc_value_get_context(message), ok ? (double)bytes->len : -1.0);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_byte_array_unref(bytes);
  g_bytes_unref(text);
  return TRUE;
}

// Reads a request body to its end. WebKit hands the body over as an in-memory
// stream, so reading it here does not wait on the network.
static GBytes* read_body(GInputStream* body, GError** error) {
  GByteArray* bytes = g_byte_array_new();
  guint8 chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(body, chunk, sizeof chunk, NULL, error);
    if (n < 0) {
      g_byte_array_unref(bytes);
      return NULL;
    }
    if (n == 0) break;
    g_byte_array_append(bytes, chunk, (guint)n);
  }
  return g_byte_array_free_to_bytes(bytes);
}

static void on_echo_request(WebKitURISchemeRequest* request, gpointer user_data) {
  (void)user_data;
  GBytes* payload = NULL;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body) {
    GError* error = NULL;
    payload = read_body(body, &error);
    g_object_unref(body);
    if (!payload) {
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
  } else {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    payload = g_bytes_new(path, strlen(path));
  }

  GInputStream* stream = g_memory_input_stream_new_from_bytes(payload);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(payload));
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(payload);
}

static void add_echo_channels(WebKitWebContext* context, WebKitUserContentManager* manager) {
  webkit_web_context_register_uri_scheme(context, k_echo_scheme, on_echo_request, NULL, NULL);
  // An https page may only fetch a custom scheme that counts as secure (no
  // mixed content) and takes part in CORS; the response header above then
  // lets the page read the answer.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, k_echo_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_echo_scheme);

  g_signal_connect(manager, "script-message-with-reply-received::bare",
                   G_CALLBACK(on_script_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_echo_handler,
                                                                         NULL);
  g_signal_connect(manager, "script-message-with-reply-received::bare_bytes",
                   G_CALLBACK(on_bytes_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_bytes_handler,
                                                                         NULL);
}

int main(int argc, char** argv) {
  const char* url = NULL;
  gboolean echo = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--echo") == 0) {
      echo = TRUE;
    } else if (!url) {
      url = argv[i];
    } else {
      url = NULL;
      break;
    }
  }
  if (!url) {
    fprintf(stderr, "usage: %s URL [--echo]\n", argv[0]);
    return 2;
  }

  gtk_init(&argc, &argv);

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (echo) {
    add_echo_channels(webkit_web_view_get_context(view),
                      webkit_web_view_get_user_content_manager(view));
  }
  gboolean reported = FALSE;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &reported);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  webkit_web_view_load_uri(view, url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
