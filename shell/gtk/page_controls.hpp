// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shell/engine/engine.hpp"
#include "shell/engine/page_input.hpp"
#include "shell/engine/page_zoom.hpp"

namespace kestor::gtk {

// What a browser's window gives its page, for one web view: the keys and
// the mouse's extra buttons and wheel (reload, history, zoom, find, print),
// the native find bar, printing and the context menu's entries. The
// decisions are portable (page_input.hpp, page_zoom.hpp, find_bar.hpp,
// context_menu_policy.hpp); this class makes the engine calls.
//
// Keys reach it only when the page has left them alone: WebKitGTK hands a
// key press to the page first and sends one it did not handle up the widget
// tree again, where `container` (a widget between the web view and the
// window) catches it; the history keys are taken before the page (see
// taken_before_page). UI thread only; lives as long as the window's widgets.
class PageControls {
 public:
  PageControls(Window& window, LoopHandler& handler, GtkWidget* toplevel, GtkWidget* container,
               WebKitWebView* webview, const std::optional<std::filesystem::path>& profile_dir,
               const SystemServices& system, bool devtools);
  ~PageControls();
  PageControls(const PageControls&) = delete;
  PageControls& operator=(const PageControls&) = delete;

  // The find bar, for the owner to pack above the web view.
  GtkWidget* find_bar() const { return m_bar; }

  void perform(PageAction action);

 private:
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_key_before_page(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer data);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data);
  static void on_search_changed(GtkSearchEntry* entry, gpointer data);
  static void on_counted_matches(WebKitFindController*, guint count, gpointer data);
  static void on_failed_to_find(WebKitFindController*, gpointer data);
  static void on_search_mode(GObject*, GParamSpec*, gpointer data);

  void build_find_bar();
  void open_find_bar();
  void find_next(bool forward);
  void set_match_text(std::optional<unsigned> matches);
  void print(WebKitPrintOperation* operation);
  void open_link_in_browser();

  Window& m_window;
  LoopHandler& m_handler;
  GtkWidget* m_toplevel;
  GtkWidget* m_container;
  WebKitWebView* m_webview;
  bool m_devtools;
  PageZoom m_zoom;

  GtkWidget* m_bar = nullptr;
  GtkWidget* m_entry = nullptr;
  GtkWidget* m_matches = nullptr;
  std::string m_query;  // what the engine was last asked to find

  std::string m_menu_link;     // the link under the pointer of the open context menu
  GSimpleAction* m_open_link;  // "Open Link in Browser"
  bool m_printing = false;
  guint m_print_source = 0;  // the print waiting for the key press to be done
};

}  // namespace kestor::gtk
