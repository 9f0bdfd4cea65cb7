// SPDX-License-Identifier: MIT
#include "shell/gtk/gtk_menus.hpp"

#include <gtk/gtk.h>

#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "base/held_exception.hpp"
#include "shell/engine/menu_model.hpp"
#include "shell/gtk/web_engine.hpp"

namespace kestor::gtk {
namespace {

// Turns menu trees into GTK widgets and carries a click back to the node it came from.
// set_window_menu and popup each make an accelerator group and let a Builder create the widgets,
// connecting each item that can be activated to an ItemLink. When such an item is activated,
// on_item_activate looks up its node and calls GtkMenus::activate, which performs predefined items
// itself and passes others to the handler. The two keys name the data on the top-level window that
// keeps the bar's accelerators and the last popup alive.
constexpr const char* accel_group_key = "kestor-menu-accel-group";
constexpr const char* popup_key = "kestor-popup-menu";
constexpr int icon_size = 16;

// What an item's "activate" handler needs; freed with the widget.
struct ItemLink {
  GtkMenus* menus;
  Window* window;
  // Weak, so widgets do not keep a replaced tree alive; once the node is gone, a click does
  // nothing. The two raw pointers above must stay valid as long as the widget.
  std::weak_ptr<MenuNode> node;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  guarded([&] {
    auto* link = static_cast<ItemLink*>(data);
    // The lock keeps the node alive during the call, even if the handler drops the menu it belongs
    // to.
    if (auto node = link->node.lock()) link->menus->activate(*link->window, node);
  });
}

// Named keys are translated to GDK's spelling, so PageUp becomes Page_Up. A single letter is
// lowered, so S gives the keyval of s; Shift is expressed by the modifier mask instead. A name GDK
// does not know yields GDK_KEY_VoidSymbol, which the caller must test for.
guint keyval_for(std::string_view key) {
  constexpr std::array<std::pair<std::string_view, const char*>, 15> names = {{
      {"Enter", "Return"},
      {"Escape", "Escape"},
      {"Tab", "Tab"},
      {"Space", "space"},
      {"Backspace", "BackSpace"},
      {"Delete", "Delete"},
      {"Insert", "Insert"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},
      {"Up", "Up"},
      {"Down", "Down"},
      {"Left", "Left"},
      {"Right", "Right"},
  }};
  for (const auto& [name, gdk_name] : names)
    if (key == name) return gdk_keyval_from_name(gdk_name);
  if (key.size() == 1)
    return gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(static_cast<gchar>(key[0]))));
  return gdk_keyval_from_name(std::string(key).c_str());  // F1 to F24
}

GdkModifierType modifiers_for(const Accelerator& accelerator) {
  int mask = 0;
  if (accelerator.control) mask |= GDK_CONTROL_MASK;
  if (accelerator.shift) mask |= GDK_SHIFT_MASK;
  if (accelerator.alt) mask |= GDK_MOD1_MASK;
  if (accelerator.super) mask |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mask);
}

GtkWidget* icon_widget(const std::shared_ptr<const Image>& image) {
  // The pixbuf reads the image's own pixels, which it keeps alive, instead
  // of a copy of them.
  const auto& pixels = image->pixels();
  // The heap-allocated shared_ptr is the owner: it is deleted when the last reference to the bytes
  // goes, and until then the image's pixels stay in place.
  GBytes* bytes = g_bytes_new_with_free_func(
      pixels.rgba.data(), pixels.rgba.size(),
      [](gpointer held) { delete static_cast<std::shared_ptr<const Image>*>(held); },
      new std::shared_ptr<const Image>(image));
  // Rows are packed RGBA, so the stride is four bytes per pixel: 128 for an image 32 pixels wide.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(pixels.width),
      static_cast<int>(pixels.height), static_cast<int>(pixels.width) * 4);
  g_bytes_unref(bytes);
  // Any other size is stretched to 16 by 16, without keeping the proportions. The scaled pixbuf
  // has its own pixels, so releasing the first one also lets go of the image.
  if (pixels.width != icon_size || pixels.height != icon_size) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, icon_size, icon_size, GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    pixbuf = scaled;
  }
  GtkWidget* widget = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return widget;
}

// Serves for one fill and may then be destroyed: the widgets refer to the menus object and the
// window, not to the builder.
class Builder {
 public:
  Builder(GtkMenus& menus, Window& window, GtkAccelGroup* accels)
      : m_menus(menus), m_window(window), m_accels(accels) {}

  // Fills `shell` with the items of `menu` and each submenu with its own,
  // from a list of submenus still to fill rather than by recursion.
  void fill(GtkMenuShell* shell, const MenuNode& menu) {
    m_unfilled.emplace_back(shell, &menu);
    while (!m_unfilled.empty()) {
      // Taken by value, because the entry is popped next and item may add submenus to the same
      // vector. Submenus are filled last in, first out, but the items inside each keep their
      // order.
      const auto [next_shell, next_menu] = m_unfilled.back();
      m_unfilled.pop_back();
      for (const auto& node : next_menu->items()) gtk_menu_shell_append(next_shell, item(node));
    }
  }

 private:
  GtkWidget* item(const std::shared_ptr<MenuNode>& node) {
    if (node->kind == MenuKind::predefined && node->predefined == PredefinedItem::separator)
      return gtk_separator_menu_item_new();

    GtkWidget* widget = nullptr;
    if (node->kind == MenuKind::check) {
      widget = gtk_check_menu_item_new_with_label(node->text.c_str());
      // Before the handler is connected: setting the state activates.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node->checked);
    } else if (node->kind == MenuKind::icon && node->icon) {
      widget = gtk_menu_item_new();
      GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      gtk_box_pack_start(GTK_BOX(row), icon_widget(node->icon), FALSE, FALSE, 0);
      GtkWidget* label = gtk_accel_label_new(node->text.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      // The accelerator is added to the menu item, not to this label, so the label must be told
      // whose shortcut to show.
      gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
      gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), row);
    } else {
      widget = gtk_menu_item_new_with_label(node->text.c_str());
    }
    gtk_widget_set_sensitive(widget, node->enabled);

    // A submenu gets neither an accelerator nor an activation handler; it is queued empty here and
    // filled by a later round of fill.
    if (node->kind == MenuKind::submenu) {
      GtkWidget* submenu = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(submenu), m_accels);
      m_unfilled.emplace_back(GTK_MENU_SHELL(submenu), node.get());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      return widget;
    }
    if (node->accelerator) {
      const auto keyval = keyval_for(node->accelerator->key);
      // A key that GDK cannot name leaves the item usable, just without a shortcut.
      if (keyval != 0 && keyval != GDK_KEY_VoidSymbol)
        gtk_widget_add_accelerator(widget, "activate", m_accels, keyval,
                                   modifiers_for(*node->accelerator), GTK_ACCEL_VISIBLE);
    }
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_item_activate),
        new ItemLink{.menus = &m_menus, .window = &m_window, .node = node},
        [](gpointer data, GClosure*) { delete static_cast<ItemLink*>(data); }, GConnectFlags{});
    return widget;
  }

  GtkMenus& m_menus;
  Window& m_window;
  GtkAccelGroup* m_accels;
  std::vector<std::pair<GtkMenuShell*, const MenuNode*>> m_unfilled;
};

// Null for a window of another kind, which callers must test for.
GtkWebWindow* gtk_web_window(Window& window) {
  return dynamic_cast<GtkWebWindow*>(&window);
}

// Destroying the children, rather than only removing them, disconnects their handlers and so frees
// the ItemLinks.
void clear_container(GtkWidget* container) {
  gtk_container_foreach(
      GTK_CONTAINER(container), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
      nullptr);
}

// Gives the command name for document.execCommand, or null when the item is not an editing one and
// activate must look further.
const char* edit_command(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::copy:
      return "copy";
    case PredefinedItem::cut:
      return "cut";
    case PredefinedItem::paste:
      return "paste";
    case PredefinedItem::select_all:
      return "selectAll";
    case PredefinedItem::undo:
      return "undo";
    case PredefinedItem::redo:
      return "redo";
    default:
      return nullptr;
  }
}

}  // namespace

Result<void> GtkMenus::set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) {
  auto* web_window = gtk_web_window(window);
  if (web_window == nullptr || web_window->gtk_window() == nullptr)
    return make_error("window `" + std::string(window.label()) + "` cannot show a menu bar");
  GtkWindow* toplevel = GTK_WINDOW(web_window->gtk_window());
  GtkWidget* slot = web_window->menu_bar_slot();

  // The accelerators of the bar being replaced go with it.
  auto* old_accels =
      static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(toplevel), accel_group_key));
  // Removal gives up the window's reference to the group; clearing the data then drops the one
  // kept from its creation.
  if (old_accels != nullptr) gtk_window_remove_accel_group(toplevel, old_accels);
  g_object_set_data(G_OBJECT(toplevel), accel_group_key, nullptr);
  clear_container(slot);
  // A null menu just removes the bar.
  if (!menu) return {};

  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_window_add_accel_group(toplevel, accels);
  g_object_set_data_full(G_OBJECT(toplevel), accel_group_key, accels, g_object_unref);

  GtkWidget* bar = gtk_menu_bar_new();
  Builder(*this, window, accels).fill(GTK_MENU_SHELL(bar), *menu);
  gtk_box_pack_start(GTK_BOX(slot), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(slot);
  return {};
}

Result<void> GtkMenus::popup(Window& window, std::shared_ptr<MenuNode> menu,
                             std::optional<PhysicalPosition> position) {
  auto* web_window = gtk_web_window(window);
  GtkWidget* toplevel = web_window != nullptr ? web_window->gtk_window() : nullptr;
  GdkWindow* surface = toplevel != nullptr ? gtk_widget_get_window(toplevel) : nullptr;
  // The menu is placed relative to the window's GDK surface, which exists only once the window has
  // been realized.
  if (surface == nullptr || !gtk_widget_get_visible(toplevel))
    return make_error("window `" + std::string(window.label()) + "` is not shown");

  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  // One pixel at the window's origin, used as it stands when there is neither a position nor a
  // pointer.
  GdkRectangle rect{0, 0, 1, 1};
  if (position) {
    // Physical pixels to the toolkit's logical ones.
    const double scale = window.scale_factor() > 0 ? window.scale_factor() : 1.0;
    // At a scale of 1.5, a position of 300 by 150 becomes 200 by 100. The surface is the origin
    // for these coordinates, not the screen.
    rect.x = static_cast<int>(std::lround(position->x / scale));
    rect.y = static_cast<int>(std::lround(position->y / scale));
  } else if (pointer != nullptr) {
    gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }

  GtkAccelGroup* accels = gtk_accel_group_new();
  GtkWidget* popup_menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(popup_menu), accels);
  // The menu holds its own reference, so the group is still valid for the builder below. It is not
  // added to the window, unlike a bar's group.
  g_object_unref(accels);
  Builder(*this, window, accels).fill(GTK_MENU_SHELL(popup_menu), *menu);
  gtk_widget_show_all(popup_menu);
  gtk_menu_attach_to_widget(GTK_MENU(popup_menu), toplevel, nullptr);
  // The menu stays until the next popup or the window's end: destroying it
  // when it closes would come before its item's activation.
  g_object_set_data_full(G_OBJECT(toplevel), popup_key, popup_menu,
                         [](gpointer data) { gtk_widget_destroy(GTK_WIDGET(data)); });

  // A popup needs an input event for its grab; outside of one, make it.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free releases the event's window, so the event needs a reference of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = 3;
  trigger->button.x = rect.x;
  trigger->button.y = rect.y;
  if (pointer != nullptr) gdk_event_set_device(trigger, pointer);
  // Puts the menu's top left corner on that of the rectangle.
  gtk_menu_popup_at_rect(GTK_MENU(popup_menu), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return {};
}

void GtkMenus::activate(Window& window, const std::shared_ptr<MenuNode>& item) {
  if (item->kind != MenuKind::predefined) {
    // Without a handler the activation is dropped.
    if (m_handler) m_handler(item);
    return;
  }
  if (const char* command = edit_command(item->predefined)) {
    // Runs in the page, so the command acts on whatever has the focus or selection there.
    window.evaluate_script(std::string("document.execCommand('") + command + "')");
    return;
  }
  auto* web_window = gtk_web_window(window);
  GtkWidget* toplevel = web_window != nullptr ? web_window->gtk_window() : nullptr;
  if (toplevel == nullptr) return;
  switch (item->predefined) {
    case PredefinedItem::minimize:
      gtk_window_iconify(GTK_WINDOW(toplevel));
      break;
    case PredefinedItem::maximize:
      window.toggle_maximize();
      break;
    case PredefinedItem::fullscreen: {
      GdkWindow* surface = gtk_widget_get_window(toplevel);
      // Asked of the surface each time, since the window manager can change the state too. A
      // window without a surface counts as not fullscreen.
      const bool full =
          surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      if (full) {
        gtk_window_unfullscreen(GTK_WINDOW(toplevel));
      } else {
        gtk_window_fullscreen(GTK_WINDOW(toplevel));
      }
      break;
    }
    case PredefinedItem::close_window:
      // A close request, which the page may still turn down.
      gtk_window_close(GTK_WINDOW(toplevel));
      break;
    case PredefinedItem::quit:
      // Quit asks each window to close and does not stop the main loop itself, so a page can still
      // keep its window open.
      for (auto* each : m_windows())
        if (auto* other = gtk_web_window(*each); other != nullptr && other->gtk_window() != nullptr)
          gtk_window_close(GTK_WINDOW(other->gtk_window()));
      break;
    default:
      break;
  }
}

}  // namespace kestor::gtk
