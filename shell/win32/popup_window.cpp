// SPDX-License-Identifier: MIT
// The window of a script's blank popup: a top-level window owned by its
// opener's, holding the web view the engine fills.
#include "shell/win32/popup_window.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "base/held_exception.hpp"
#include "shell/engine/popup_window_policy.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/download_rows.hpp"
#include "shell/win32/monitors.hpp"
#include "shell/win32/window_geometry.hpp"
#include "shell/win32/window_queries.hpp"

namespace kestor::win32 {
namespace {

constexpr wchar_t popup_window_class[] = L"KestorPopup";
constexpr DWORD popup_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// Popups are numbered through the run, so that no label is used twice.
int popup_counter = 0;

// The refusals of popups, one line a second at most, whichever window asks.
PopupRefusals popup_refusals;
// Whether a flush of the refusals held back is due already.
bool flush_due = false;

void write_line(const std::optional<std::string>& line) {
  if (line) std::fwrite(line->data(), 1, line->size(), stderr);
}

bool is_blank(std::string_view url) {
  return url.empty() || url == "about:blank" || url.starts_with("about:blank#") ||
         url.starts_with("about:blank?");
}

bool register_popup_class(WNDPROC procedure) {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = popup_window_class;
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  registered = true;
  return true;
}

FrameInsets popup_frame(UINT dpi) {
  RECT rect{};
  AdjustWindowRectExForDpi(&rect, popup_style, FALSE, 0, dpi);
  return frame_insets_from(rect);
}

std::uint32_t to_dips(LONG pixels, UINT dpi) {
  return pixels <= 0 ? 0 : static_cast<std::uint32_t>(pixels * base_dpi / dpi);
}

// The window rect of a popup of `features` over `owner`: the size the page
// asked for within the owner's monitor, centred on the owner, on its work
// area.
RECT popup_rect(HWND owner, const PopupFeatures& features) {
  const HMONITOR monitor = MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = monitor_dpi(monitor);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(monitor, &info);
  const RECT& work = info.rcWork;
  const FrameInsets frame = popup_frame(dpi);
  const auto size =
      PopupWindowPolicy::size(features.width, features.height,
                              {to_dips(work.right - work.left - frame.left - frame.right, dpi),
                               to_dips(work.bottom - work.top - frame.top - frame.bottom, dpi)});
  const int width = dips_to_pixels(size.width, dpi) + frame.left + frame.right;
  const int height = dips_to_pixels(size.height, dpi) + frame.top + frame.bottom;
  RECT over{};
  if (!GetWindowRect(owner, &over)) over = work;
  LONG left = over.left + (over.right - over.left - width) / 2;
  LONG top = over.top + (over.bottom - over.top - height) / 2;
  left = std::max(work.left, std::min(left, work.right - width));
  top = std::max(work.top, std::min(top, work.bottom - height));
  return {left, top, left + width, top + height};
}

class PopupWindow final : public Win32WebWindow {
 public:
  PopupWindow(WindowContext context, PopupPlace place)
      : m_label(PopupWindowPolicy::label(++popup_counter)),
        m_context(std::move(context)),
        m_place(std::move(place)) {
    m_place.family->opened();
  }
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  ~PopupWindow() override {
    leave_family();
    // Only a backend that goes away with its windows open gets here with
    // one: it goes quietly.
    if (m_hwnd != nullptr) {
      m_added = false;
      m_context.on_gone = nullptr;
      DestroyWindow(m_hwnd);
    }
  }

  // The native window, hidden until its web view is attached.
  Result<PopupTarget> open(HWND owner, const PopupFeatures& features);
  bool attach(std::unique_ptr<WebViewHost> host);

  std::string_view label() const override { return m_label; }
  std::string url() const override { return m_committed_url; }
  void evaluate_script(std::string script) override {
    if (m_host) m_host->evaluate_script(std::move(script));
  }
  // A popup shows what its opener writes; the shell loads nothing into it.
  void load_url(std::string) override {}
  std::string title() const override { return window_title(m_hwnd); }
  WindowFlags flags() const override { return window_flags(m_hwnd); }
  WindowGeometry geometry() const override { return window_geometry(m_hwnd, m_webview_bounds); }
  ColorScheme theme() const override { return system_theme(); }
  std::optional<MonitorInfo> current_monitor() const override {
    if (m_hwnd == nullptr) return std::nullopt;
    return monitor_info(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONEAREST));
  }
  void toggle_maximize() override {
    if (m_hwnd != nullptr) ShowWindow(m_hwnd, IsZoomed(m_hwnd) ? SW_RESTORE : SW_MAXIMIZE);
  }
  Result<void> toggle_devtools() override {
    if (!m_host) return Window::toggle_devtools();
    return m_host->toggle_devtools();
  }
  void destroy() override {
    if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
  }
  WebProcessState web_process_state() const override { return m_process_state; }
  HWND hwnd() const override { return m_hwnd; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  WebViewEvents make_events();
  bool navigation(const Navigation& navigation);
  void layout();
  UINT dpi() const { return m_hwnd != nullptr ? GetDpiForWindow(m_hwnd) : base_dpi; }
  // No longer one of its main window's open popups: once its window is gone.
  void leave_family() {
    if (std::exchange(m_in_family, false)) m_place.family->closed();
  }

  std::string m_label;
  WindowContext m_context;
  PopupPlace m_place;
  bool m_in_family = true;
  HWND m_hwnd = nullptr;
  // Its page's downloads, asked for in the save dialog over the popup; before
  // the host, whose downloads end while the rows are still there.
  std::unique_ptr<DownloadRows> m_downloads;
  std::unique_ptr<WebViewHost> m_host;
  // In the registry: from attach() to WM_DESTROY.
  bool m_added = false;
  bool m_minimized = false;
  RECT m_webview_bounds{};
  std::string m_committed_url = "about:blank";
  WebProcessState m_process_state = WebProcessState::responsive;
  // Gone with the object: a web view made after it finds no window.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

Result<PopupTarget> PopupWindow::open(HWND owner, const PopupFeatures& features) {
  if (!register_popup_class(window_proc))
    return make_error("its window class could not be registered: " +
                      windows::system_error_text(GetLastError()));
  const RECT rect = popup_rect(owner, features);
  const auto title =
      windows::widen(PopupWindowPolicy::title({}, m_place.content_origin, m_place.panel_url));
  if (CreateWindowExW(0, popup_window_class, title.c_str(), popup_style, rect.left, rect.top,
                      rect.right - rect.left, rect.bottom - rect.top, owner, nullptr,
                      GetModuleHandleW(nullptr), this) == nullptr)
    return make_error("its window could not be created: " +
                      windows::system_error_text(GetLastError()));
  // The opener's icons, as a dialog of the program has them.
  for (const WPARAM size : {ICON_SMALL, ICON_BIG})
    if (const auto icon = SendMessageW(owner, WM_GETICON, size, 0); icon != 0)
      SendMessageW(m_hwnd, WM_SETICON, size, icon);

  m_downloads = make_download_rows(m_hwnd, m_context.handler, *this, [this] { layout(); });

  PopupTarget target;
  target.parent = m_hwnd;
  target.label = m_label;
  target.events = make_events();
  target.attach = [this, life = std::weak_ptr<int>(m_life)](std::unique_ptr<WebViewHost> host) {
    if (life.expired()) return false;
    return guarded([&] { return attach(std::move(host)); }, false);
  };
  return target;
}

bool PopupWindow::attach(std::unique_ptr<WebViewHost> host) {
  if (m_hwnd == nullptr) return false;
  if (!host) {
    DestroyWindow(m_hwnd);
    return false;
  }
  m_host = std::move(host);
  layout();
  m_added = true;
  m_context.backend.registry().add(*this);
  if (m_hwnd == nullptr) return false;  // an observer closed it at once
  ShowWindow(m_hwnd, SW_SHOWNORMAL);
  return true;
}

// What GTK's popup window does with the engine's policy decisions, with
// WebView2's navigation events: the popup keeps its blank document, a link
// clicked there asks for a new window, and frames go through the program's
// navigation policy.
bool PopupWindow::navigation(const Navigation& navigation) {
  switch (PopupWindowPolicy::navigation(navigation)) {
    case PopupWindowPolicy::Verdict::allow:
      return true;
    case PopupWindowPolicy::Verdict::policy:
      return m_context.handler.on_navigation(*this, navigation);
    case PopupWindowPolicy::Verdict::new_window:
      m_context.handler.on_new_window(*this, PopupWindowPolicy::link_request(navigation));
      return false;
    case PopupWindowPolicy::Verdict::refuse:
      break;
  }
  std::fprintf(stderr, "kestor: refused a navigation of window %s to %s: %s\n", m_label.c_str(),
               navigation.target.c_str(), std::string(PopupWindowPolicy::refusal).c_str());
  return false;
}

WebViewEvents PopupWindow::make_events() {
  WebViewEvents events;
  events.run_on_ui = [&backend = m_context.backend](std::function<void()> task) {
    backend.dispatch(std::move(task));
  };
  // The popup's page has no channel to the bridge; whatever reaches the
  // program from it carries the popup's label, which the permission table
  // grants nothing.
  events.on_message = [this](InboundMessage message, Responder respond) {
    guarded([&] {
      if (message.page_url.empty()) message.page_url = m_committed_url;
      message.window_label = m_label;
      message.webview_label = m_label;
      m_context.handler.on_message(*this, std::move(message), std::move(respond));
    });
  };
  events.on_navigation = [this](const Navigation& asked) {
    return guarded([&] { return navigation(asked); }, false);
  };
  events.on_page_committed = [this](const std::string& url) {
    guarded([&] {
      m_committed_url = url;
      m_process_state = WebProcessState::responsive;
      if (m_added) m_context.backend.registry().page_committed(*this, m_committed_url);
    });
  };
  // The state only: a popup's page cannot be loaded again (its opener wrote
  // it), but a hung or ended one cannot keep the window from closing.
  events.on_process_state = [this](WebProcessState state, const std::string&, WebProcessEnd) {
    guarded([&] {
      if (m_process_state == state) return;
      m_process_state = state;
      m_context.handler.on_web_process_state(*this, state);
    });
  };
  events.on_new_window = [this](const NewWindowRequest& request) {
    return guarded([&] { return m_context.handler.on_new_window(*this, request); },
                   NewWindowVerdict::refuse);
  };
  events.admit_popup = [this](const PopupAsker& asker, bool user_action) {
    return admit_popup(m_label, m_place, asker, user_action);
  };
  events.open_popup = [this](const PopupFeatures& features) {
    return open_popup_window(*this, m_context, m_place, features);
  };
  // The page's window.close(): from the loop's next turn, out of the
  // engine's event, and only while the window is still there.
  events.on_close_requested = [&backend = m_context.backend, label = m_label] {
    backend.dispatch([&backend, label] {
      if (auto* window = backend.find_window(label)) window->destroy();
    });
  };
  events.on_title_changed = [this](const std::string& title) {
    guarded([&] {
      if (m_hwnd == nullptr) return;
      const auto text = windows::widen(
          PopupWindowPolicy::title(title, m_place.content_origin, m_place.panel_url));
      SetWindowTextW(m_hwnd, text.c_str());
    });
  };
  events.downloads = m_downloads.get();
  return events;
}

// The download rows across the top, the web view in the rest.
void PopupWindow::layout() {
  if (m_hwnd == nullptr || IsIconic(m_hwnd)) return;
  RECT client{};
  GetClientRect(m_hwnd, &client);
  const int rows = m_downloads ? m_downloads->layout(0, client.right, dpi()) : 0;
  m_webview_bounds = client;
  m_webview_bounds.top = std::min<LONG>(rows, client.bottom);
  if (m_host) m_host->set_bounds(m_webview_bounds);
}

LRESULT CALLBACK PopupWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<PopupWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->m_hwnd = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<PopupWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return guarded([&] { return self->handle(message, wparam, lparam); }, LRESULT{0});
}

LRESULT PopupWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = m_hwnd;
  switch (message) {
    case WM_GETMINMAXINFO: {
      const SizeLimits<double> minimum{PopupWindowPolicy::min_width, PopupWindowPolicy::min_height};
      apply_track_limits(track_limits(minimum, dpi(), popup_frame(dpi())),
                         *reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layout();
      return 0;
    }
    case WM_SIZE: {
      const bool minimized = wparam == SIZE_MINIMIZED;
      if (minimized != m_minimized && m_host) m_host->set_visible(!minimized);
      m_minimized = minimized;
      if (!minimized) layout();
      return 0;
    }
    case WM_SETFOCUS:
      if (m_host) m_host->focus();
      return 0;
    case WM_DESTROY:
      leave_family();
      break;
    default:
      break;
  }
  // The user closes this popup alone; the observers are asked as for any
  // window.
  if (const auto result = handle_closing(*this, m_context, {m_hwnd, m_added, m_host}, window,
                                         message, wparam, lparam))
    return *result;
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::optional<std::string> admit_popup(std::string_view label, const PopupPlace& place,
                                       const PopupAsker& asker, bool user_action) {
  PopupWindowPolicy::Ask ask;
  ask.asker = asker.asker;
  // A popup's blank document has the origin of the one that asked for it.
  const auto origin = place.depth > 0 && is_blank(asker.url)
                          ? place.content_origin
                          : PopupWindowPolicy::origin_of(asker.url);
  const auto panel = PopupWindowPolicy::origin_of(place.panel_url);
  ask.on_panel = !panel.empty() && origin == panel;
  ask.user_action = user_action;
  ask.depth = place.depth;
  ask.open = place.family->open();
  const auto reason = PopupWindowPolicy::admission_refusal(ask);
  if (!reason) return std::nullopt;
  write_line(popup_refusals.note(label, *reason));
  // The refusals held back get their line once their second is over, even
  // when no other refusal follows.
  if (popup_refusals.pending() && !std::exchange(flush_due, true))
    SetTimer(nullptr, 0, 1100, [](HWND, UINT, UINT_PTR timer, DWORD) {
      KillTimer(nullptr, timer);
      flush_due = false;
      write_line(popup_refusals.flush());
    });
  return std::string(*reason);
}

Result<PopupTarget> open_popup_window(Win32WebWindow& opener, const WindowContext& context,
                                      const PopupPlace& place, const PopupFeatures& features) {
  if (opener.hwnd() == nullptr) return make_error("its opener's window is gone");
  if (!context.keep) return make_error("the backend keeps no popups");
  PopupPlace child = place;
  child.depth = place.depth + 1;
  child.content_origin = place.depth > 0 && is_blank(features.asker_url)
                             ? place.content_origin
                             : PopupWindowPolicy::origin_of(features.asker_url);
  auto owned = std::make_unique<PopupWindow>(context, std::move(child));
  auto* popup = owned.get();
  context.keep(std::move(owned));
  auto target = guarded([&] { return popup->open(opener.hwnd(), features); },
                        Result<PopupTarget>(make_error("its window could not be made")));
  if (!target && popup->hwnd() == nullptr && context.on_gone) context.on_gone(*popup);
  return target;
}

}  // namespace kestor::win32
