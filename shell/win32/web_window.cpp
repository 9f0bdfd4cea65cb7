// SPDX-License-Identifier: MIT
// A top-level Win32 window holding one WebView2 web view, with the notices
// above it.
#include "shell/win32/web_window.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/held_exception.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/desktop_notifier.hpp"
#include "shell/win32/download_rows.hpp"
#include "shell/win32/drop_target.hpp"
#include "shell/win32/find_strip.hpp"
#include "shell/win32/monitors.hpp"
#include "shell/win32/notice_strip.hpp"
#include "shell/win32/popup_window.hpp"
#include "shell/win32/question_dialogs.hpp"
#include "shell/win32/window_geometry.hpp"
#include "shell/win32/window_icons.hpp"
#include "shell/win32/window_queries.hpp"

namespace kestor::win32 {
namespace {

// Creates a native window from its configuration, stacks notice, find and download strips above
// its web view, and passes engine events on to the loop handler and the backend's registry.
// make_web_window() builds the object alone, and open_web_window() must follow to give it a native
// window and a host. Win32 messages then reach handle() through window_proc(), while the engine
// calls the closures from make_events(). Both paths share the window handle, the committed address
// and the process state. Closing runs through handle_closing() in the order WM_CLOSE, WM_DESTROY,
// WM_NCDESTROY, after which the owner may free the object.
constexpr wchar_t default_window_class[] = L"KestorWindow";

// The notice shown when the page's process keeps ending, or ran out of
// memory.
constexpr const char* process_notice_id = "web-process-ended";

// Windows 10 2004 and later; WDA_MONITOR before that.
constexpr DWORD exclude_from_capture = 0x11;

// WS_VISIBLE is left out on purpose of the result, so the window stays hidden until open() has its
// web view in place and calls ShowWindow. A window with no decorations that is resizable gets
// WS_POPUP with WS_THICKFRAME: no caption, but still a sizing border.
DWORD window_style(const manifest::WindowConfig& config) {
  DWORD style = WS_CLIPCHILDREN | WS_SYSMENU;
  if (config.decorations)
    style |= WS_OVERLAPPED | WS_CAPTION;
  else
    style |= WS_POPUP;
  if (config.resizable) style |= WS_THICKFRAME;
  if (config.minimizable) style |= WS_MINIMIZEBOX;
  // Both settings are needed: a window of fixed size gets no maximise box even when the
  // configuration allows maximising.
  if (config.maximizable && config.resizable) style |= WS_MAXIMIZEBOX;
  return style;
}

DWORD window_ex_style(const manifest::WindowConfig& config) {
  DWORD style = 0;
  if (config.always_on_top) style |= WS_EX_TOPMOST;
  if (!config.focusable) style |= WS_EX_NOACTIVATE;
  return style;
}

// Starts from an empty rectangle, so what AdjustWindowRectExForDpi returns is the frame alone:
// left and top come out negative, right and bottom positive, as in {-8, -31, 8, 8}. A null
// `window` means it is not created yet and is measured as having no menu.
FrameInsets frame_of(HWND window, DWORD style, DWORD ex_style, UINT dpi) {
  RECT rect{};
  const BOOL menu = window != nullptr && GetMenu(window) != nullptr;
  AdjustWindowRectExForDpi(&rect, style, menu, ex_style, dpi);
  return frame_insets_from(rect);
}

// Registering one name twice fails in Win32, so names already done are remembered and the "already
// exists" error counts as success. The set has no lock: windows must be opened from one thread.
// The caller reads GetLastError() after a false result, so nothing that could overwrite it belongs
// before that return.
bool register_window_class(const std::wstring& name, WNDPROC procedure) {
  static std::set<std::wstring> registered;
  if (registered.contains(name)) return true;
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Win32 takes a system colour in place of a brush when it is given as its index plus one; the
  // one keeps index 0 distinct from "no brush".
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = name.c_str();
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  registered.insert(name);
  return true;
}

// Removes the button without touching the window's styles. COM must be initialised on this thread,
// and HrInit has to succeed before DeleteTab may be used. A failure is ignored and merely leaves
// the button there.
void remove_from_taskbar(HWND window) {
  ITaskbarList* taskbar = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                              reinterpret_cast<void**>(&taskbar))))
    return;
  if (SUCCEEDED(taskbar->HrInit())) taskbar->DeleteTab(window);
  taskbar->Release();
}

// The object outlives its native window at both ends: m_hwnd is set by WM_NCCREATE during open()
// and cleared by WM_NCDESTROY. The public methods can be called outside that span, hence their
// checks of m_hwnd, m_host and m_notices.
class WebWindow final : public Win32WebWindow {
 public:
  WebWindow(const manifest::WindowConfig& config, WindowContext context)
      : m_label(config.label),
        m_context(std::move(context)),
        m_limits{config.min_width, config.min_height, config.max_width, config.max_height},
        m_decorated(config.decorations),
        m_resizable(config.resizable) {}

  ~WebWindow() override {
    // Only a backend that goes away with its windows still open gets here
    // with one: it goes quietly.
    if (m_hwnd != nullptr) {
      // DestroyWindow runs WM_DESTROY and WM_NCDESTROY through handle() before it returns, while
      // the members still exist. With m_added false they skip the registry and emit nothing; with
      // on_gone empty the owner is not told to free an object already being destroyed.
      m_added = false;
      m_context.on_gone = nullptr;
      DestroyWindow(m_hwnd);
    }
  }

  Result<void> open(const manifest::WindowConfig& config, const WebViewSetup& setup);

  std::string_view label() const override { return m_label; }
  // The address of the document shown, as of its commit.
  std::string url() const override { return m_committed_url; }
  void evaluate_script(std::string script) override {
    if (m_host) m_host->evaluate_script(std::move(script));
  }
  void load_url(std::string url) override {
    if (m_host) m_host->load_url(std::move(url));
  }

  std::string title() const override;
  WindowFlags flags() const override;
  WindowGeometry geometry() const override;
  ColorScheme theme() const override { return system_theme(); }
  std::optional<MonitorInfo> current_monitor() const override {
    if (m_hwnd == nullptr) return std::nullopt;
    // MONITOR_DEFAULTTONEAREST still gives a monitor when the window lies outside all of them.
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
    // Goes straight to WM_DESTROY: the registry's observers, which WM_CLOSE would ask first, get
    // no say here.
    if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
  }
  void show_notice(Notice notice) override {
    if (!m_notices) return;
    m_notices->show(std::move(notice));
    // A notice changes the height of the strip, so the web view's bounds must be worked out again
    // at once; hide_notice() does the same.
    layout();
  }
  void hide_notice(std::string_view id) override {
    if (!m_notices) return;
    m_notices->hide(id);
    layout();
  }
  WebProcessState web_process_state() const override { return m_process_state; }
  void restart_web_process(std::string url) override {
    if (m_host) m_host->restart_process(std::move(url));
  }
  bool trust_certificate(std::string_view host, std::string_view fingerprint) override {
    return m_host && m_host->trust_certificate(host, fingerprint);
  }
  void ask(Question question, std::function<void(bool)> answer) override;
  void ask_sign_in(SignInQuestion question,
                   std::function<void(std::optional<SignInAnswer>)> answer) override;
  void close_sign_in() override;
  HWND hwnd() const override { return m_hwnd; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  WebViewEvents make_events();
  void on_process_state(WebProcessState state, const std::string& what, WebProcessEnd end);
  void load_panel() { load_url(m_panel_url); }

  void emit(const WindowEvent& event) {
    if (m_added) m_context.backend.registry().window_event(*this, event);
  }
  void layout();
  void report_size();
  void report_position();
  void place_for_dpi(const manifest::WindowConfig& config);
  void enter_fullscreen();
  void take_webview_drops();
  void revoke_drops();
  RECT client_rect() const {
    RECT rect{};
    if (m_hwnd != nullptr) GetClientRect(m_hwnd, &rect);
    return rect;
  }
  UINT dpi() const { return m_hwnd != nullptr ? GetDpiForWindow(m_hwnd) : base_dpi; }

  std::string m_label;
  WindowContext m_context;
  SizeLimits<double> m_limits;
  HWND m_hwnd = nullptr;
  // Before the host: its downloads end while the rows are still there.
  std::unique_ptr<DownloadRows> m_downloads;
  std::unique_ptr<WebViewHost> m_host;
  std::unique_ptr<NoticeStrip> m_notices;
  std::unique_ptr<FindStrip> m_find;
  std::unique_ptr<WindowIcons> m_icons;
  // Holds the reference that came with `new`, given back in revoke_drops(). OLE keeps references
  // of its own for the windows the target is registered on.
  DropTarget* m_drop = nullptr;
  // The web view's own windows that take drops for m_drop.
  std::vector<HWND> m_drop_windows;
  // In the registry: from the end of open() to WM_DESTROY. Window events
  // are reported only meanwhile.
  bool m_added = false;
  bool m_decorated;
  bool m_resizable;
  bool m_closable = true;
  bool m_fullscreen = false;
  bool m_minimized = false;
  bool m_focused = false;
  // In client pixels, as last set by layout(). The drop target turns its top left corner into
  // screen coordinates, and geometry() reports from it.
  RECT m_webview_bounds{};
  std::optional<PhysicalSize> m_last_size;
  std::optional<PhysicalPosition> m_last_position;
  ColorScheme m_theme = ColorScheme::light;
  std::string m_committed_url;
  std::string m_panel_url;  // the address the window was opened with
  // This window and the popups opened from it.
  PopupPlace m_popups;
  WebProcessState m_process_state = WebProcessState::responsive;
  WebProcessRecovery m_recovery;
  // The sign-in dialog asked for last, while it may be up: its native
  // window once open, and whether it was closed before it opened.
  struct SignInDialog {
    HWND dialog = nullptr;
    bool closed = false;
  };
  // Shared with the task queued by ask_sign_in(), which may run after this window object has been
  // freed.
  std::shared_ptr<SignInDialog> m_sign_in;
};

// The order matters. The strips and the drop target come before the web view, whose events use
// them, and the window joins the registry only once the web view exists. Until then emit() drops
// window events, so observers hear nothing of a window that fails to open.
Result<void> WebWindow::open(const manifest::WindowConfig& config, const WebViewSetup& setup) {
  const std::wstring class_name =
      windows::widen(config.window_classname.value_or(windows::narrow(default_window_class)));
  if (!register_window_class(class_name, window_proc))
    return make_error("cannot create window `" + m_label +
                      "`: its window class could not be registered: " +
                      windows::system_error_text(GetLastError()));

  const DWORD style = window_style(config);
  const DWORD ex_style = window_ex_style(config);
  // The monitor the window opens on: the primary one, or the one holding
  // the asked position (in DIPs of the primary monitor).
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  // A position counts only when both coordinates are given and centring is off; with x alone the
  // primary monitor is used.
  if (!config.center && config.x && config.y) {
    // The position has to be turned into pixels before a monitor can be looked up. On a primary
    // monitor at 120 DPI, an x of 1300 becomes 1300 * 120 / 96 = 1625.
    const UINT primary_dpi = monitor_dpi(monitor);
    monitor = MonitorFromPoint(
        POINT{dips_to_pixels(*config.x, primary_dpi), dips_to_pixels(*config.y, primary_dpi)},
        MONITOR_DEFAULTTONEAREST);
  }
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(monitor, &info);
  const UINT monitor_dpi_value = monitor_dpi(monitor);
  const Placement placement{config.width, config.height, config.center, config.x, config.y};
  const RECT rect = initial_window_rect(placement, info.rcWork, monitor_dpi_value,
                                        frame_of(nullptr, style, ex_style, monitor_dpi_value));

  // `this` travels as the creation parameter, from which window_proc() sets m_hwnd during
  // WM_NCCREATE. So m_hwnd is already valid when this call returns.
  HWND created =
      CreateWindowExW(ex_style, class_name.c_str(), windows::widen(config.title).c_str(), style,
                      rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                      nullptr, GetModuleHandleW(nullptr), this);
  if (created == nullptr)
    return make_error("cannot create window `" + m_label +
                      "`: " + windows::system_error_text(GetLastError()));
  // The system may have put it on another monitor than the one measured.
  if (GetDpiForWindow(m_hwnd) != monitor_dpi_value) place_for_dpi(config);

  if (!config.closable) {
    m_closable = false;
    EnableMenuItem(GetSystemMenu(m_hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  if (config.content_protected && !SetWindowDisplayAffinity(m_hwnd, exclude_from_capture))
    SetWindowDisplayAffinity(m_hwnd, WDA_MONITOR);
  m_icons = std::make_unique<WindowIcons>(setup.icon);
  m_icons->apply(m_hwnd, dpi());
  m_notices = std::make_unique<NoticeStrip>(m_hwnd);
  // The find strip gets a function that looks up the host, not the host itself, because m_host is
  // still null here.
  m_find = std::make_unique<FindStrip>(
      m_hwnd, m_context.filters, [this] { return m_host.get(); }, [this] { layout(); });
  m_downloads = make_download_rows(m_hwnd, m_context.handler, *this, [this] { layout(); });
  m_theme = system_theme();
  if (config.drag_drop_enabled) {
    // The origin is computed anew at each call, since the window may have moved and a strip may
    // have pushed the web view down.
    m_drop = new DropTarget(
        [this] {
          POINT origin{m_webview_bounds.left, m_webview_bounds.top};
          ClientToScreen(m_hwnd, &origin);
          return origin;
        },
        [this](const WindowEvent& event) { emit(event); });
    // File drops are optional: if registration fails, the target is released and the window opens
    // without them. The null m_drop then turns take_webview_drops() and revoke_drops() into
    // no-ops.
    if (FAILED(RegisterDragDrop(m_hwnd, m_drop))) {
      m_drop->Release();
      m_drop = nullptr;
    }
  }

  m_panel_url = setup.url;
  m_popups.panel_url = setup.url;
  // make_events() hands out m_downloads as a plain pointer, so the rows must have been made by
  // now.
  auto host = m_context.create_webview(m_hwnd, config, setup, make_events());
  if (!host) {
    // This runs the closing messages, and WM_NCDESTROY calls on_gone, which lets the owner free
    // this object. After it only the local `host` is read, no member. The registry is left out
    // because m_added is still false.
    DestroyWindow(m_hwnd);
    return host.error();
  }
  m_host = std::move(*host);
  layout();
  take_webview_drops();

  // Set before add(), so that an observer closing the window from inside that call finds it marked
  // as added and WM_DESTROY takes it out of the registry again.
  m_added = true;
  m_context.backend.registry().add(*this);
  if (m_hwnd == nullptr) return {};  // an observer closed it at once

  // Done while the window is still hidden, so it first appears at full size without its frame.
  // Full screen also wins over `maximized` in the choice below.
  if (config.fullscreen) enter_fullscreen();
  if (config.visible) {
    const bool activate = config.focus && config.focusable;
    ShowWindow(m_hwnd, config.maximized && !config.fullscreen ? SW_SHOWMAXIMIZED
                       : activate                             ? SW_SHOWNORMAL
                                                              : SW_SHOWNOACTIVATE);
    // The shell adds the button when the window is shown, so it can only be removed after
    // ShowWindow.
    if (config.skip_taskbar) remove_from_taskbar(m_hwnd);
  }
  if (config.always_on_bottom)
    SetWindowPos(m_hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return {};
}

// Measures again at the DPI the window got.
void WebWindow::place_for_dpi(const manifest::WindowConfig& config) {
  // Now that the window exists, its real styles, menu and DPI are measured instead of the values
  // assumed before creation. The placement is computed afresh from the configuration, so nothing
  // is scaled twice.
  const UINT window_dpi = dpi();
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONEAREST), &info);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE));
  const Placement placement{config.width, config.height, config.center, config.x, config.y};
  const RECT rect = initial_window_rect(placement, info.rcWork, window_dpi,
                                        frame_of(m_hwnd, style, ex_style, window_dpi));
  SetWindowPos(m_hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Covers rcMonitor, taskbar area included, where normal placement uses rcWork. If the monitor
// cannot be read, the window keeps its frame and m_fullscreen stays false.
void WebWindow::enter_fullscreen() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONEAREST), &info)) return;
  const auto style = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
  SetWindowLongPtrW(m_hwnd, GWL_STYLE, style & ~LONG_PTR{WS_CAPTION | WS_THICKFRAME});
  const RECT& area = info.rcMonitor;
  // SWP_FRAMECHANGED makes Windows apply the style set just above; without it the old frame would
  // stay cached.
  SetWindowPos(m_hwnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  m_fullscreen = true;
}

// Most of these closures capture `this`, so the host must stop calling them before the object
// goes; WM_DESTROY closes it for that reason. They run inside guarded(), whose second argument is
// the answer where one is due and the call gives none: false, or a refusal for a new window.
WebViewEvents WebWindow::make_events() {
  WebViewEvents events;
  // Captures the backend and not `this`, so a task posted by the engine does not depend on this
  // window object still being there.
  events.run_on_ui = [&backend = m_context.backend](std::function<void()> task) {
    backend.dispatch(std::move(task));
  };
  events.on_message = [this](InboundMessage message, Responder respond) {
    guarded([&] {
      // The engine names the document that sent the call; a late call of
      // the page being replaced keeps that page's address.
      if (message.page_url.empty()) message.page_url = m_committed_url;
      // Both labels are the same because the window holds a single web view.
      message.window_label = m_label;
      message.webview_label = m_label;
      m_context.handler.on_message(*this, std::move(message), std::move(respond));
    });
  };
  // While an error is held the process is about to end: nothing new loads.
  events.on_navigation = [this](const Navigation& navigation) {
    return guarded([&] { return m_context.handler.on_navigation(*this, navigation); }, false);
  };
  // This is the one place where a process marked as gone counts as running again. The address is
  // stored before the registry is told, so an observer that asks for url() gets the new page. A
  // commit that arrives before open() has finished updates the state here but is not passed to the
  // registry.
  events.on_page_committed = [this](const std::string& url) {
    guarded([&] {
      m_committed_url = url;
      if (m_find) m_find->page_changed();
      // A page runs again, in a process of its own.
      m_process_state = m_host && m_host->process_state() == WebProcessState::unresponsive
                            ? WebProcessState::unresponsive
                            : WebProcessState::responsive;
      // The engine makes its windows as it needs them.
      take_webview_drops();
      if (m_added) m_context.backend.registry().page_committed(*this, m_committed_url);
    });
  };
  events.run_after = [this](std::chrono::milliseconds delay, std::function<void()> task) {
    m_context.backend.dispatch_after(delay, std::move(task));
  };
  events.on_process_state = [this](WebProcessState state, const std::string& what,
                                   WebProcessEnd end) {
    guarded([&] { on_process_state(state, what, end); });
  };
  events.on_load_failed = [this](const LoadFailure& failure) {
    return guarded([&] { return m_context.handler.on_load_failed(*this, failure); }, false);
  };
  events.on_certificate_error = [this](const CertificateProblem& problem) {
    return guarded([&] { return m_context.handler.on_certificate_error(*this, problem); }, false);
  };
  events.on_sign_in = [this](const SignInRequest& request, std::shared_ptr<SignInReply> reply) {
    return guarded([&] { return m_context.handler.on_sign_in(*this, request, std::move(reply)); },
                   false);
  };
  events.on_new_window = [this](const NewWindowRequest& request) {
    return guarded([&] { return m_context.handler.on_new_window(*this, request); },
                   NewWindowVerdict::refuse);
  };
  // Ctrl+F in the page: the page does not get it.
  events.on_find_key = [this] {
    // True tells the engine that the key was taken; without a find strip the page keeps it.
    return guarded(
        [&] {
          if (!m_find) return false;
          m_find->open();
          return true;
        },
        false);
  };
  events.on_find_matches = [this](const FindMatches& matches) {
    guarded([&] {
      if (m_find) m_find->show_matches(matches);
    });
  };
  events.on_permission_request = [this](PagePermission permission, std::string origin,
                                        std::function<void(bool)> answer) {
    guarded([&] {
      m_context.handler.on_permission_request(*this, permission, std::move(origin),
                                              std::move(answer));
    });
  };
  events.on_notification_clicked = [this] { bring_to_front(m_hwnd); };
  // Calls the free function of the same name, not this closure. m_popups is passed by this window
  // and to the popups it opens, so they are judged against one common record.
  events.admit_popup = [this](const PopupAsker& asker, bool user_action) {
    return admit_popup(m_label, m_popups, asker, user_action);
  };
  events.open_popup = [this](const PopupFeatures& features) {
    return open_popup_window(*this, m_context, m_popups, features);
  };
  // Menu shortcuts while the page has the focus.
  events.on_accelerator_key = [&filters = m_context.filters](MSG& message) {
    return guarded([&] { return filters.run(message); }, false);
  };
  events.downloads = m_downloads.get();
  return events;
}

// The dialogs run their own message loops: never inside the engine's event
// that led to the question, so they open from the loop's next turn. They
// touch only the native window, which may be gone by then or meanwhile.
void WebWindow::ask(Question question, std::function<void(bool)> answer) {
  // Copies the handle and not `this`, as the object may be freed before the task runs. If the
  // native window is gone, no dialog opens and the answer is false, so the asker is not left
  // waiting.
  m_context.backend.dispatch([owner = m_hwnd, question = std::move(question),
                              answer = std::move(answer)] {
    const bool yes = owner != nullptr && IsWindow(owner) && run_question_dialog(owner, question);
    guarded([&] { answer(yes); });
  });
}

void WebWindow::ask_sign_in(SignInQuestion question,
                            std::function<void(std::optional<SignInAnswer>)> answer) {
  // Each request gets a fresh record and replaces the previous one in m_sign_in. close_sign_in()
  // therefore reaches only the latest dialog, and its `closed` flag cannot cancel a later one.
  auto shown = std::make_shared<SignInDialog>();
  m_sign_in = shown;
  m_context.backend.dispatch(
      [owner = m_hwnd, shown, question = std::move(question), answer = std::move(answer)] {
        auto given = !shown->closed && owner != nullptr && IsWindow(owner)
                         ? run_sign_in_dialog(owner, question, &shown->dialog)
                         : std::nullopt;
        guarded([&] { answer(std::move(given)); });
      });
}

void WebWindow::close_sign_in() {
  // Taking the record out makes a second call do nothing.
  const auto shown = std::exchange(m_sign_in, nullptr);
  if (!shown) return;
  // Before it opens, it never does; once open, it ends as if cancelled.
  shown->closed = true;
  // Posted, not sent, so the dialog ends from its own message loop and not from inside this call.
  // IDCANCEL is what its Cancel button would send.
  if (shown->dialog != nullptr && IsWindow(shown->dialog))
    PostMessageW(shown->dialog, WM_COMMAND, IDCANCEL, 0);
}

// Repeated reports of the same live state are dropped, but each `gone` is handled, since each
// ending counts for the recovery. Traced from responsive: unresponsive is passed on, a second
// unresponsive is ignored, gone is passed on, and a late responsive is ignored until
// on_page_committed resets the state.
void WebWindow::on_process_state(WebProcessState state, const std::string& what,
                                 WebProcessEnd end) {
  if (state != WebProcessState::gone) {
    // A process that is gone stays gone until a page commits again.
    if (m_process_state == WebProcessState::gone || m_process_state == state) return;
    m_process_state = state;
    m_context.handler.on_web_process_state(*this, state);
    return;
  }
  m_process_state = WebProcessState::gone;
  m_context.handler.on_web_process_state(*this, state);
  // m_recovery weighs the time and the kind of ending. It either allows a reload without asking,
  // or the code below leaves the choice to the user, which keeps a page that fails on each load
  // from being reloaded endlessly.
  if (m_recovery.process_ended(WebProcessRecovery::Clock::now(), end) ==
      WebProcessRecovery::Action::reload) {
    std::fprintf(stderr, "kestor: the web content process of window `%s` %s; reloading the page\n",
                 m_label.c_str(), what.c_str());
    if (m_host) m_host->reload();
    return;
  }
  Notice notice;
  if (end == WebProcessEnd::out_of_memory) {
    std::fprintf(stderr, "kestor: %s in window `%s`; waiting for the user\n", what.c_str(),
                 m_label.c_str());
    notice.text = out_of_memory_notice_text(std::nullopt);
  } else {
    std::fprintf(stderr,
                 "kestor: the web content process of window `%s` %s again soon after a reload; "
                 "waiting for the user\n",
                 m_label.c_str(), what.c_str());
    notice.text = process_ended_notice_text;
  }
  notice.id = process_notice_id;
  notice.kind = NoticeKind::error;
  // Loads the address the window was opened with, not the last one committed, so a page that keeps
  // ending its process is not simply loaded again if the user had moved on to it.
  notice.actions.push_back({"Reload", [this] {
                              hide_notice(process_notice_id);
                              load_panel();
                            }});
  show_notice(std::move(notice));
}

// The web view's windows in this process take drops themselves (and would
// show a dropped file as a page): with file drops on, this window's target
// takes their place, as the page's own drag and drop of files gives way to
// the drag events. The notices keep theirs (none).
void WebWindow::take_webview_drops() {
  // Runs after the web view is made and again at each commit, to catch windows the engine has
  // added since. Handles already in m_drop_windows are skipped, so repeating it is harmless.
  if (m_drop == nullptr || m_hwnd == nullptr) return;
  struct Search {
    WebWindow* self;
    DWORD thread;
  } search{this, GetCurrentThreadId()};
  // Visits nested descendants as well as direct children; each return of TRUE keeps the search
  // going.
  EnumChildWindows(
      m_hwnd,
      [](HWND child, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        auto& taken = search->self->m_drop_windows;
        // OLE serves drops on the thread that registered the target, so windows of other threads
        // are left as they are.
        if (GetWindowThreadProcessId(child, nullptr) != search->thread) return TRUE;
        if (std::find(taken.begin(), taken.end(), child) != taken.end()) return TRUE;
        wchar_t name[32]{};
        // A class name longer than 31 characters is cut to fit. The names compared below are all
        // shorter, so a cut name cannot match one by accident.
        GetClassNameW(child, name, 32);
        if (std::wstring_view(name) == L"KestorNotice" || std::wstring_view(name) == L"Button" ||
            std::wstring_view(name) == L"Static" || std::wstring_view(name) == L"KestorFindBar" ||
            std::wstring_view(name) == L"Edit" || std::wstring_view(name) == L"KestorDownload" ||
            std::wstring_view(name) == PROGRESS_CLASSW)
          return TRUE;
        // A window can have only one drop target, so the engine's must be revoked before ours is
        // registered. A revoke that finds none fails harmlessly. Only a successful registration is
        // recorded, so a failed one is tried again at the next commit.
        RevokeDragDrop(child);
        if (SUCCEEDED(RegisterDragDrop(child, search->self->m_drop))) taken.push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
}

// Must run while the native windows still exist, and skips those the engine has destroyed
// meanwhile. The null m_drop left at the end makes a second call do nothing.
void WebWindow::revoke_drops() {
  if (m_drop == nullptr) return;
  for (HWND child : m_drop_windows)
    if (IsWindow(child)) RevokeDragDrop(child);
  m_drop_windows.clear();
  RevokeDragDrop(m_hwnd);
  m_drop->Release();
  m_drop = nullptr;
}

// The notices across the top, the find bar below them, the web view in the
// rest.
void WebWindow::layout() {
  // A minimised window has no useful client area; the WM_SIZE sent on restoring it lays everything
  // out.
  if (m_hwnd == nullptr || IsIconic(m_hwnd)) return;
  const RECT client = client_rect();
  // Each strip is told where it starts and returns the height it takes. With notices of 40 pixels,
  // a find bar of 36 and no downloads, the web view starts at 76.
  int strip = m_notices ? m_notices->layout(client.right, dpi()) : 0;
  if (m_find) strip += m_find->layout(strip, client.right, dpi());
  if (m_downloads) strip += m_downloads->layout(strip, client.right, dpi());
  // In a window shorter than its strips the top is held at the bottom edge: 76 pixels of strips in
  // a client area of 60 give a web view from 60 to 60, empty but never inverted.
  m_webview_bounds = {0, std::min<LONG>(strip, client.bottom), client.right, client.bottom};
  if (m_host) m_host->set_bounds(m_webview_bounds);
}

// The last size is remembered even while emit() is silent, so a size reached during open() is not
// reported later unless it changes.
void WebWindow::report_size() {
  const auto size = size_of(client_rect());
  if (m_last_size == size) return;
  m_last_size = size;
  emit(WindowEvent::resized(size));
}

// Uses the outer window rectangle, frame included, whereas WM_MOVE itself carries the client
// area's corner. A minimised window is skipped because Windows parks it far off screen, which is
// no position the user chose.
void WebWindow::report_position() {
  RECT rect{};
  if (IsIconic(m_hwnd) || !GetWindowRect(m_hwnd, &rect)) return;
  const PhysicalPosition position{rect.left, rect.top};
  if (m_last_position == position) return;
  m_last_position = position;
  emit(WindowEvent::moved(position));
}

LRESULT CALLBACK WebWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<WebWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->m_hwnd = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE has attached the object,
  // and others can come after WM_NCDESTROY has detached it; both get the default handling.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return guarded([&] { return self->handle(message, wparam, lparam); }, LRESULT{0});
}

// Cases that return have dealt with the message. Those that break go on to handle_closing() and,
// if it has no result, to DefWindowProcW.
LRESULT WebWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = m_hwnd;
  switch (message) {
    case WM_GETMINMAXINFO: {
      const UINT window_dpi = dpi();
      const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
      const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
      apply_track_limits(
          track_limits(m_limits, window_dpi, frame_of(window, style, ex_style, window_dpi)),
          *reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Windows suggests a rectangle scaled for the new monitor. Moving there sends WM_SIZE only
      // if the size changes, so layout() is still called below to refit the strips to the new DPI.
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      if (m_icons) m_icons->apply(window, HIWORD(wparam));
      layout();
      // The high word of wparam is the new DPI: 144 over a base of 96 gives a scale of 1.5.
      emit(WindowEvent::scale_changed(static_cast<double>(HIWORD(wparam)) / base_dpi,
                                      size_of(client_rect())));
      return 0;
    }
    case WM_SIZE: {
      // The host is told only when the state flips, not at each step of a resize. Returning early
      // while minimised keeps the collapsed size from being reported as a resize.
      const bool minimized = wparam == SIZE_MINIMIZED;
      // A minimised web view need not render.
      if (minimized != m_minimized && m_host) m_host->set_visible(!minimized);
      m_minimized = minimized;
      if (minimized) return 0;
      layout();
      report_size();
      return 0;
    }
    case WM_MOVE:
      report_position();
      return 0;
    case WM_ACTIVATE: {
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      // Must happen on the way out, before the focus moves on, so that WM_SETFOCUS can put it back
      // in the find bar later. The break matters too: DefWindowProcW is what gives an activated
      // window the focus.
      if (!active && m_find) m_find->remember_focus();
      if (active != m_focused) {
        m_focused = active;
        emit(active ? WindowEvent::focus() : WindowEvent::blur());
      }
      break;
    }
    case WM_SETFOCUS:
      // The keyboard belongs to the page, or to the find bar it was in.
      if (m_find && m_find->restore_focus()) return 0;
      if (m_host) m_host->focus();
      return 0;
    case WM_SETTINGCHANGE:
      // lparam may be null, and otherwise names the setting that changed. The same change can be
      // broadcast several times, so the theme is compared with the last one and reported once.
      if (lparam != 0 &&
          std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
        const auto theme = system_theme();
        if (theme != m_theme) {
          m_theme = theme;
          emit(WindowEvent::theme_changed(theme));
        }
      }
      break;
    case WM_DESTROY:
      // Comes before handle_closing() closes the web view, while its child windows can still be
      // unregistered.
      revoke_drops();
      break;
    default:
      break;
  }
  // The references to m_hwnd, m_added and m_host let the shared code update this window's own
  // state. After WM_NCDESTROY the object may be about to go, so its result is returned without
  // touching a member.
  if (const auto result = handle_closing(*this, m_context, {m_hwnd, m_added, m_host}, window,
                                         message, wparam, lparam))
    return *result;
  return DefWindowProcW(window, message, wparam, lparam);
}

std::string WebWindow::title() const {
  return window_title(m_hwnd);
}

WindowFlags WebWindow::flags() const {
  WindowFlags flags;
  if (m_hwnd == nullptr) return flags;
  // The styles supply the flags not set below; the others come from the members, since
  // enter_fullscreen() strips the caption and sizing border that would otherwise tell them.
  flags = window_flags(m_hwnd);
  // Kept apart from the styles: full screen drops the frame.
  flags.closable = m_closable;
  flags.decorated = m_decorated;
  flags.fullscreen = m_fullscreen;
  flags.resizable = m_resizable;
  return flags;
}

WindowGeometry WebWindow::geometry() const {
  return window_geometry(m_hwnd, m_webview_bounds);
}

}  // namespace

std::unique_ptr<Win32WebWindow> make_web_window(const manifest::WindowConfig& config,
                                                WindowContext context) {
  return std::make_unique<WebWindow>(config, std::move(context));
}

Result<void> open_web_window(Win32WebWindow& window, const manifest::WindowConfig& config,
                             const WebViewSetup& setup) {
  // The cast is unchecked: `window` must come from make_web_window(), not be another kind of
  // Win32WebWindow.
  return static_cast<WebWindow&>(window).open(config, setup);
}

std::optional<LRESULT> handle_closing(Win32WebWindow& self, WindowContext& context, WindowLife life,
                                      HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // A window not in the registry has no observers to ask and closes at once. If an observer
      // refuses, returning 0 keeps DefWindowProcW from destroying the window anyway.
      if (!life.added || context.backend.registry().close_requested(self)) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (life.host) life.host->close();
      if (!life.added) return 0;
      // Cleared before remove(), so events raised while the window leaves the registry are no
      // longer emitted. A code returned by remove() ends the run.
      life.added = false;
      if (const auto code = context.backend.registry().remove(self)) context.backend.quit(*code);
      return 0;
    case WM_NCDESTROY: {
      // Detaches the object first, so that any later message goes to DefWindowProcW instead of to
      // an object that may be freed.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      life.hwnd = nullptr;
      // Nothing of the window is touched after this: the owner may free it
      // once the message has returned.
      auto gone = context.on_gone;
      // Called through a local copy, because the callback may release the object that holds
      // `context`. What follows uses only the function's own parameters.
      if (gone) gone(self);
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kestor::win32
