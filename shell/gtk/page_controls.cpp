// SPDX-License-Identifier: MIT
#include "shell/gtk/page_controls.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "base/held_exception.hpp"
#include "shell/engine/context_menu_policy.hpp"
#include "shell/engine/find_bar.hpp"

namespace kestor::gtk {
namespace {

// Turns keys, mouse buttons and the wheel over a web view into a PageAction, which perform()
// carries out as a reload, a history step, a zoom, a find or a print. The find bar starts searches
// on WebKit's find controller and learns the results later through signals, with m_query tying the
// two together. The context menu is edited as it opens, and m_menu_link carries the link under the
// pointer to the entry chosen afterwards. Print requests from the page and from the shell meet in
// print(), where m_printing admits one dialog at a time. GTK and WebKit call in through callbacks
// that receive the object as their data pointer.
constexpr guint32 find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

KeyChord::Key key_of(guint keyval) {
  using Key = KeyChord::Key;
  // Lowercased first, so that a letter matches with Shift or Caps Lock on: Ctrl+Shift+R arrives as
  // a capital R, becomes Key::r, and chord_of() reports the Shift separately.
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_F5:
      return Key::f5;
    case GDK_KEY_r:
      return Key::r;
    case GDK_KEY_f:
      return Key::f;
    case GDK_KEY_p:
      return Key::p;
    case GDK_KEY_Left:
      return Key::left;
    case GDK_KEY_Right:
      return Key::right;
    case GDK_KEY_plus:
      return Key::plus;
    // Kept apart from plus: on a US layout the same key gives equal without Shift and plus with
    // it.
    case GDK_KEY_equal:
      return Key::equal;
    case GDK_KEY_minus:
      return Key::minus;
    case GDK_KEY_0:
      return Key::digit_0;
    case GDK_KEY_KP_Add:
      return Key::keypad_add;
    case GDK_KEY_KP_Subtract:
      return Key::keypad_subtract;
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:  // keypad 0 with Num Lock off
      return Key::keypad_0;
    default:
      return Key::other;
  }
}

KeyChord chord_of(const GdkEventKey& event) {
  // The mask keeps the modifiers GTK uses for shortcuts and drops Caps Lock and the mouse button
  // bits, which therefore do not alter a chord.
  const auto state = event.state & gtk_accelerator_get_default_mod_mask();
  KeyChord chord;
  chord.key = key_of(event.keyval);
  chord.control = (state & GDK_CONTROL_MASK) != 0;
  chord.shift = (state & GDK_SHIFT_MASK) != 0;
  chord.alt = (state & GDK_MOD1_MASK) != 0;
  // Super, Meta and Hyper share one flag, so a chord cannot tell which of them was held.
  chord.super = (state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK)) != 0;
  return chord;
}

// Reduces WebKit's stock actions to the entries the policy tells apart. Separators and custom
// items have no stock action listed here and come out as Entry::other.
ContextMenuPolicy::Entry entry_of(WebKitContextMenuAction action) {
  using Entry = ContextMenuPolicy::Entry;
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      return Entry::open_link_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      return Entry::open_frame_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      return Entry::open_image_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      return Entry::open_video_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return Entry::open_audio_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return Entry::inspect_element;
    default:
      return Entry::other;
  }
}

bool is_separator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item) != FALSE;
}

// Removing entries can leave separators at either end or side by side.
void tidy_separators(WebKitContextMenu* menu) {
  // The list belongs to the menu and changes with each removal, so the items are copied before any
  // is removed.
  std::vector<WebKitContextMenuItem*> items;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));
  // With separator, Copy, separator, separator, Reload, separator, the loop drops the first and
  // the second of the inner pair; the trailing one survives until the check after the loop.
  bool previous_separator = true;  // a leading one goes
  WebKitContextMenuItem* last_kept = nullptr;
  for (auto* item : items) {
    if (is_separator(item) && previous_separator) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    // Reached by kept items alone, so a run of three separators shrinks to its first.
    previous_separator = is_separator(item);
    last_kept = item;
  }
  // One check is enough, as the loop has already merged runs. In a menu of nothing but separators
  // last_kept stays null, since the loop removed them all.
  if (last_kept != nullptr && is_separator(last_kept)) webkit_context_menu_remove(menu, last_kept);
}

}  // namespace

// The web view must already exist, because its zoom is set and its signals are connected here.
// Without a profile directory the zoom store is given no file path.
PageControls::PageControls(Window& window, LoopHandler& handler, GtkWidget* toplevel,
                           GtkWidget* container, WebKitWebView* webview,
                           const std::optional<std::filesystem::path>& profile_dir,
                           const SystemServices& system, bool devtools)
    : m_window(window),
      m_handler(handler),
      m_toplevel(toplevel),
      m_container(container),
      m_webview(webview),
      m_devtools(devtools),
      m_zoom(profile_dir ? std::optional(*profile_dir / PageZoom::file_name) : std::nullopt,
             PageZoom::files_of(system)),
      m_open_link(g_simple_action_new("open-link-in-browser", nullptr)) {
  webkit_web_view_set_zoom_level(m_webview, m_zoom.level());
  // Comes before the key handlers are connected, since PageAction::find uses m_bar and m_entry.
  build_find_bar();

  // Key events travel from the focused widget up through its parents, so this handler gets what
  // the widgets inside the container left unused. The web view's handler below gets its keys
  // earlier.
  g_signal_connect(m_container, "key-press-event", G_CALLBACK(on_key_press), this);
  // Before the web view's own handler, which hands keys to the page.
  g_signal_connect(m_webview, "key-press-event", G_CALLBACK(on_key_before_page), this);
  // The mouse's buttons and wheel go to the web view's own handlers after
  // these, which take the event when they act on it.
  gtk_widget_add_events(GTK_WIDGET(m_webview), GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK);
  g_signal_connect(m_webview, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(m_webview, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(m_webview, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(m_webview, "print", G_CALLBACK(on_print), this);
  // Swapped, so that the object arrives as the first argument instead of the action that sent the
  // signal.
  g_signal_connect_swapped(m_open_link, "activate", G_CALLBACK(+[](PageControls* self) {
                             guarded([&] { self->open_link_in_browser(); });
                           }),
                           this);
}

PageControls::~PageControls() {
  // A print still waiting in the idle queue holds a bare pointer to this object and would run
  // after its end.
  if (m_print_source != 0) g_source_remove(m_print_source);
  // A menu item can hold its own reference to the action and keep it alive past the unref below,
  // so the handler is cut off first.
  g_signal_handlers_disconnect_by_data(m_open_link, this);
  g_object_unref(m_open_link);
}

void PageControls::build_find_bar() {
  m_bar = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(m_bar), TRUE);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  m_entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 30);
  // The entry has no visible label, so this is the name a screen reader gives it. GTK reads up to
  // a terminating NUL, which the FindBar constants passed through data() must therefore have.
  atk_object_set_name(gtk_widget_get_accessible(m_entry), FindBar::entry_name.data());
  GtkWidget* previous = gtk_button_new_with_label(FindBar::previous_label.data());
  GtkWidget* next = gtk_button_new_with_label(FindBar::next_label.data());
  m_matches = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(row), m_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), m_matches, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(m_bar), row);
  // Escape in the entry ends the search and closes the bar.
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(m_bar), GTK_ENTRY(m_entry));

  // GtkSearchEntry sends this after a short pause in typing, so a quickly typed word starts one
  // search, not one per letter. Until then m_query still holds the earlier text.
  g_signal_connect(m_entry, "search-changed", G_CALLBACK(on_search_changed), this);
  // Captures nothing, so it converts to a plain function pointer, and it fits Enter, the entry's
  // own next-match key and the button, whose signals share this signature.
  auto next_match = +[](GtkWidget*, gpointer data) {
    guarded([&] { static_cast<PageControls*>(data)->find_next(true); });
  };
  auto previous_match = +[](GtkWidget*, gpointer data) {
    guarded([&] { static_cast<PageControls*>(data)->find_next(false); });
  };
  g_signal_connect(m_entry, "activate", G_CALLBACK(next_match), this);
  g_signal_connect(m_entry, "next-match", G_CALLBACK(next_match), this);
  g_signal_connect(m_entry, "previous-match", G_CALLBACK(previous_match), this);
  g_signal_connect(next, "clicked", G_CALLBACK(next_match), this);
  g_signal_connect(previous, "clicked", G_CALLBACK(previous_match), this);
  // Watching the property catches the bar's closing by Escape, by its close button or from code.
  g_signal_connect(m_bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), this);

  WebKitFindController* finder = webkit_web_view_get_find_controller(m_webview);
  g_signal_connect(finder, "counted-matches", G_CALLBACK(on_counted_matches), this);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(on_failed_to_find), this);
}

void PageControls::perform(PageAction action) {
  switch (action) {
    case PageAction::none:
      return;
    case PageAction::reload:
      webkit_web_view_reload(m_webview);
      return;
    case PageAction::reload_bypassing_cache:
      webkit_web_view_reload_bypass_cache(m_webview);
      return;
    case PageAction::back:
      // With no earlier page the action does nothing, yet the key or button that asked for it
      // still counts as used.
      if (webkit_web_view_can_go_back(m_webview)) webkit_web_view_go_back(m_webview);
      return;
    case PageAction::forward:
      if (webkit_web_view_can_go_forward(m_webview)) webkit_web_view_go_forward(m_webview);
      return;
    case PageAction::zoom_in:
    case PageAction::zoom_out:
    case PageAction::zoom_reset:
      // apply() moves the stored level and returns the one to show, so m_zoom and the view stay in
      // step.
      webkit_web_view_set_zoom_level(m_webview, m_zoom.apply(action));
      return;
    case PageAction::find:
      open_find_bar();
      return;
    case PageAction::print:
      // After the key press's handlers: the dialog runs a loop of its own.
      if (m_print_source != 0) return;
      // The id stays non-zero until the callback runs, so pressing print twice before then queues
      // one dialog.
      m_print_source = g_idle_add(
          [](gpointer data) -> gboolean {
            auto* self = static_cast<PageControls*>(data);
            // Cleared before the dialog opens: the source ends by its return value, and a stale id
            // would block later prints and be removed a second time by the destructor.
            self->m_print_source = 0;
            guarded([&] { self->print(nullptr); });
            return G_SOURCE_REMOVE;
          },
          this);
      return;
  }
}

gboolean PageControls::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  return guarded(
      [&]() -> gboolean {
        const auto action = key_action(chord_of(*event));
        // FALSE passes the key on to whoever handles it next; TRUE below ends its journey.
        if (action == PageAction::none) return FALSE;
        self->perform(action);
        return TRUE;
      },
      gboolean{FALSE});
}

gboolean PageControls::on_key_before_page(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  return guarded(
      [&]() -> gboolean {
        const auto action = key_action(chord_of(*event));
        // Other actions are left to the page first, and reach on_key_press() if the page does not
        // use the key. An action performed here stops the event, so it is not performed again
        // there.
        if (!taken_before_page(action)) return FALSE;
        self->perform(action);
        return TRUE;
      },
      gboolean{FALSE});
}

gboolean PageControls::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  // GDK sends a double click as two presses plus a GDK_2BUTTON_PRESS. Without this test, two quick
  // presses of the back button would go back three pages.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  // X11 numbers the mouse's back and forward buttons 8 and 9.
  const auto button = event->button == 8   ? PointerButton::back
                      : event->button == 9 ? PointerButton::forward
                                           : PointerButton::other;
  const auto action = button_action(button);
  if (action == PageAction::none) return FALSE;
  guarded([&] { self->perform(action); });
  return TRUE;
}

gboolean PageControls::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  // Negative means up. A wheel notch gives -1 or 1, a smooth event its own fraction, say 0.25, and
  // a sideways direction leaves 0.
  double delta_y = 0;
  if (event->direction == GDK_SCROLL_UP) {
    delta_y = -1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    delta_y = 1;
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    delta_y = event->delta_y;
  }
  const auto action = wheel_action(control, delta_y);
  // The event then goes on to the web view, which scrolls as usual.
  if (action == PageAction::none) return FALSE;
  guarded([&] { self->perform(action); });
  return TRUE;
}

gboolean PageControls::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                       WebKitHitTestResult* hit, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  return guarded(
      [&]() -> gboolean {
        std::vector<WebKitContextMenuItem*> items;
        for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next)
          items.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));
        // The shell's entry takes the place of the first one that goes.
        std::optional<guint> place;
        // Counts kept entries only, so it is an index into the menu after the removals. If the
        // second of three entries goes, position is 1 and the shell's entry lands between the
        // other two. If none goes, it is put at the top.
        guint position = 0;
        for (auto* item : items) {
          const auto entry = entry_of(webkit_context_menu_item_get_stock_action(item));
          if (ContextMenuPolicy::keeps(entry, self->m_devtools)) {
            ++position;
            continue;
          }
          if (!place) place = position;
          webkit_context_menu_remove(menu, item);
        }
        // Emptied for each menu, so that a link from an earlier one cannot be opened from a menu
        // raised elsewhere.
        self->m_menu_link.clear();
        if (webkit_hit_test_result_context_is_link(hit)) {
          const char* link = webkit_hit_test_result_get_link_uri(hit);
          // WebKit's string may be null, which std::string must not be built from.
          self->m_menu_link = link != nullptr ? link : "";
        }
        if (ContextMenuPolicy::open_in_browser(self->m_menu_link)) {
          const std::string label(ContextMenuPolicy::open_in_browser_label);
          webkit_context_menu_insert(menu,
                                     webkit_context_menu_item_new_from_gaction(
                                         G_ACTION(self->m_open_link), label.c_str(), nullptr),
                                     static_cast<gint>(place.value_or(0)));
        }
        // Comes last, because `place` counts separators that this may remove and the new entry can
        // part two of them.
        tidy_separators(menu);
        return FALSE;  // the engine shows the menu
      },
      gboolean{FALSE});
}

void PageControls::open_link_in_browser() {
  // The action carries no parameter, so the link comes from the menu opened last. Taking it out
  // leaves m_menu_link empty, and a second activation does not repeat the first.
  const auto link = std::exchange(m_menu_link, {});
  ContextMenuPolicy::choose_open_in_browser(m_handler, m_window, link);
}

gboolean PageControls::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  // While a dialog is open print() returns at once, and the TRUE below still keeps the engine from
  // opening another.
  guarded([&] { self->print(operation); });
  return TRUE;  // printed (or not) here
}

// The page's print, or the engine's of the whole page (`operation` null),
// through the engine's own print dialog in front of the window.
void PageControls::print(WebKitPrintOperation* operation) {
  if (m_printing) return;  // one dialog at a time
  // The dialog runs a nested main loop, in which a key or the page's script can ask to print
  // again; the flag makes such a call return.
  m_printing = true;
  // The page's operation belongs to the signal's sender, so a reference is added; a new operation
  // already comes with one. The single unref below then suits both.
  WebKitPrintOperation* own = operation != nullptr ? WEBKIT_PRINT_OPERATION(g_object_ref(operation))
                                                   : webkit_print_operation_new(m_webview);
  // Returns only once the dialog has been answered, so the flag covers the whole time it is open.
  webkit_print_operation_run_dialog(own, GTK_WINDOW(m_toplevel));
  g_object_unref(own);
  m_printing = false;
}

// Also works with the bar already open, when it brings the focus back and selects the text.
void PageControls::open_find_bar() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_bar), TRUE);
  gtk_widget_grab_focus(m_entry);
  // Typing replaces what was searched for last.
  gtk_editable_select_region(GTK_EDITABLE(m_entry), 0, -1);
}

void PageControls::on_search_changed(GtkSearchEntry* entry, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  guarded([&] {
    WebKitFindController* finder = webkit_web_view_get_find_controller(self->m_webview);
    // Kept as a copy, since the entry's text may change before the count arrives; find_next() and
    // on_counted_matches() rely on it.
    self->m_query = gtk_entry_get_text(GTK_ENTRY(entry));
    // No value means not counted yet, so the previous text's count does not stand beside the new
    // one.
    self->set_match_text(std::nullopt);
    if (self->m_query.empty()) {
      // Removes the highlights of the previous search. The empty m_query also turns find_next()
      // into a no-op.
      webkit_find_controller_search_finish(finder);
      return;
    }
    // One more than the limit, to tell "1000" from "more than 1000".
    webkit_find_controller_count_matches(finder, self->m_query.c_str(), find_options,
                                         FindBar::max_counted + 1);
    // This request finds and highlights, while the count above is answered separately through
    // on_counted_matches().
    webkit_find_controller_search(finder, self->m_query.c_str(), find_options,
                                  FindBar::max_counted + 1);
  });
}

void PageControls::find_next(bool forward) {
  // The controller steps through the search begun in on_search_changed(), so without a text there
  // is nothing to step through. At the last match, the wrap-around option leads on to the first.
  if (m_query.empty()) return;
  WebKitFindController* finder = webkit_web_view_get_find_controller(m_webview);
  if (forward) {
    webkit_find_controller_search_next(finder);
  } else {
    webkit_find_controller_search_previous(finder);
  }
}

void PageControls::on_counted_matches(WebKitFindController* finder, guint count, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  // A count for a text since replaced is not this search's.
  const char* text = webkit_find_controller_get_search_text(finder);
  // Null is tested first, as comparing a std::string with a null pointer is undefined.
  if (text == nullptr || self->m_query != text) return;
  guarded([&] { self->set_match_text(count); });
}

void PageControls::on_failed_to_find(WebKitFindController*, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  // Zero says the text was searched for and not found, unlike no value, which says the count is
  // still open.
  guarded([&] { self->set_match_text(0); });
}

void PageControls::set_match_text(std::optional<unsigned> matches) {
  gtk_label_set_text(GTK_LABEL(m_matches), FindBar::match_text(m_query, matches).c_str());
}

void PageControls::on_search_mode(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<PageControls*>(data);
  // The signal also comes when the bar opens; the work for that is in open_find_bar().
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(self->m_bar))) return;
  // Closed: the highlights go and the keys are the page's again.
  guarded([&] {
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(self->m_webview));
    gtk_widget_grab_focus(GTK_WIDGET(self->m_webview));
  });
}

}  // namespace kestor::gtk
