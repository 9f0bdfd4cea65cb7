// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/engine/notice.hpp"

namespace kestor::gtk {

// The notices of one window: a vertical box of info bars, one per notice id,
// in the order first shown. The owner packs `widget()` above the web view.
// Buttons are plain labelled buttons, so they take the keyboard focus and
// carry their label as their accessible name. UI thread only.
class NoticeBar {
 public:
  NoticeBar();
  ~NoticeBar();
  NoticeBar(const NoticeBar&) = delete;
  NoticeBar& operator=(const NoticeBar&) = delete;

  GtkWidget* widget() const { return m_box; }

  void show(Notice notice);
  void hide(std::string_view id);

 private:
  struct Shown {
    Notice notice;
    GtkWidget* bar = nullptr;
    GtkWidget* text = nullptr;  // the bar's label
  };

  static void on_button(GtkButton* button, gpointer data);
  Shown build(Notice notice);
  void activate(std::string_view id, std::size_t action);

  GtkWidget* m_box = nullptr;  // weak: the window owns it
  std::vector<Shown> m_shown;
};

}  // namespace kestor::gtk
