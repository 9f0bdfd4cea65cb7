// SPDX-License-Identifier: MIT
#include "shell/gtk/notice_bar.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/held_exception.hpp"

namespace kestor::gtk {
namespace {

GtkMessageType message_type(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::warning:
      return GTK_MESSAGE_WARNING;
    case NoticeKind::error:
      return GTK_MESSAGE_ERROR;
    case NoticeKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// What a button knows: its bar's owner, the notice id and the action's index.
// The id, not a pointer to the notice, since the action may replace or hide
// the notice while it runs.
struct ButtonTarget {
  NoticeBar* owner;
  std::string id;
  std::size_t action;
};

// Whether `next` can take the place of `shown` by changing its text only,
// which keeps the keyboard focus on its button (a countdown, say).
bool same_shape(const Notice& shown, const Notice& next) {
  return shown.kind == next.kind &&
         std::equal(
             shown.actions.begin(), shown.actions.end(), next.actions.begin(), next.actions.end(),
             [](const NoticeAction& a, const NoticeAction& b) { return a.label == b.label; });
}

}  // namespace

NoticeBar::NoticeBar() : m_box(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
  // The window may destroy the box before this object goes.
  g_object_add_weak_pointer(G_OBJECT(m_box), reinterpret_cast<gpointer*>(&m_box));
}

NoticeBar::~NoticeBar() {
  if (m_box == nullptr) return;
  // Buttons that outlive this object must not call into it.
  for (auto& shown : m_shown) gtk_widget_destroy(shown.bar);
  g_object_remove_weak_pointer(G_OBJECT(m_box), reinterpret_cast<gpointer*>(&m_box));
}

NoticeBar::Shown NoticeBar::build(Notice notice) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), message_type(notice.kind));
  GtkWidget* text = gtk_label_new(notice.text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
  for (std::size_t i = 0; i < notice.actions.size(); ++i) {
    // Not a mnemonic: the label is shown exactly as given.
    GtkWidget* button = gtk_button_new_with_label(notice.actions[i].label.c_str());
    gtk_widget_set_can_focus(button, TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar))), button);
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(on_button), new ButtonTarget{this, notice.id, i},
        [](gpointer data, GClosure*) { delete static_cast<ButtonTarget*>(data); }, GConnectFlags{});
  }
  gtk_widget_show_all(bar);
  return {std::move(notice), bar, text};
}

void NoticeBar::show(Notice notice) {
  if (m_box == nullptr) return;
  auto it = std::find_if(m_shown.begin(), m_shown.end(),
                         [&](const Shown& shown) { return shown.notice.id == notice.id; });
  if (it != m_shown.end() && same_shape(it->notice, notice)) {
    if (it->notice.text != notice.text)
      gtk_label_set_text(GTK_LABEL(it->text), notice.text.c_str());
    it->notice = std::move(notice);
    return;
  }
  Shown built = build(std::move(notice));
  gtk_box_pack_start(GTK_BOX(m_box), built.bar, FALSE, FALSE, 0);
  if (it == m_shown.end()) {
    m_shown.push_back(std::move(built));
  } else {
    // In place: the new bar takes the old one's position in the stack.
    gtk_box_reorder_child(GTK_BOX(m_box), built.bar, static_cast<gint>(it - m_shown.begin()));
    gtk_widget_destroy(it->bar);
    *it = std::move(built);
  }
  gtk_widget_show(m_box);
}

void NoticeBar::hide(std::string_view id) {
  auto it = std::find_if(m_shown.begin(), m_shown.end(),
                         [&](const Shown& shown) { return shown.notice.id == id; });
  if (it == m_shown.end()) return;
  GtkWidget* bar = it->bar;
  m_shown.erase(it);
  if (m_box != nullptr) gtk_widget_destroy(bar);
}

void NoticeBar::activate(std::string_view id, std::size_t action) {
  auto it = std::find_if(m_shown.begin(), m_shown.end(),
                         [&](const Shown& shown) { return shown.notice.id == id; });
  if (it == m_shown.end() || action >= it->notice.actions.size()) return;
  // A copy: the action may hide or replace its own notice.
  auto run = it->notice.actions[action].on_activate;
  if (run) run();
}

void NoticeBar::on_button(GtkButton*, gpointer data) {
  const auto* target = static_cast<const ButtonTarget*>(data);
  // Copied for the same reason: hiding the notice frees `target`.
  const std::string id = target->id;
  guarded([&] { target->owner->activate(id, target->action); });
}

}  // namespace kestor::gtk
