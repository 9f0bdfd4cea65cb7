// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestor {

// A native bar across the top of a window's content: a line of text and a
// few buttons. Shown and hidden through Window::show_notice and
// Window::hide_notice, on the UI thread.
struct NoticeAction {
  std::string label;                  // button text, exact (e.g. "Reload")
  std::function<void()> on_activate;  // runs on the UI thread
};

enum class NoticeKind { info, warning, error };

struct Notice {
  std::string id;  // one notice per id per window; showing an id again replaces it in place
  NoticeKind kind = NoticeKind::info;
  std::string text;
  std::vector<NoticeAction> actions;
};

}  // namespace kestor
