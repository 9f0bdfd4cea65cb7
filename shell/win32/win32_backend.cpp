// SPDX-License-Identifier: MIT
// The Win32 backend: the message loop on the main thread, its dispatch and
// timers, the windows, the monitors and the WebView2 runtime probe.
#include "shell/win32/win32_backend.hpp"

#include <windows.h>

#include <WebView2.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "base/fatal.hpp"
#include "base/held_exception.hpp"
#include "base/os.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/windows_system.hpp"
#include "shell/win32/connectivity_watch.hpp"
#include "shell/win32/message_filters.hpp"
#include "shell/win32/missing_runtime_dialog.hpp"
#include "shell/win32/monitors.hpp"
#include "shell/win32/win32_menus.hpp"

namespace kestor {
namespace embedded {
extern const std::string_view channel_adapter_js;
}  // namespace embedded

namespace win32 {
namespace {

constexpr std::string_view engine_name = "WebView2";
constexpr std::string_view download_url =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

constexpr wchar_t loop_window_class[] = L"KestorLoop";
// Posted to the loop's window when dispatched tasks wait.
constexpr UINT wake_message = WM_APP + 1;

// Whether a WebView2 runtime is available to this user, as the loader sees
// it (with WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when that is set).
EngineProbe probe_webview2() {
  EngineProbe probe;
  probe.engine_name = engine_name;
  probe.download_url = download_url;
  wchar_t* version = nullptr;
  const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  if (SUCCEEDED(result) && version != nullptr) {
    probe.available = true;
  } else {
    probe.detail = FAILED(result) ? windows::system_error_text(static_cast<std::uint32_t>(result))
                                  : "no runtime is installed for this user";
  }
  CoTaskMemFree(version);
  return probe;
}

// Per-monitor DPI awareness (v2: the frame and the common controls scale
// too), declared before any window exists. Older systems get the older
// forms. A declaration that was made already (by a manifest) stays.
void declare_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto set_context = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set_context != nullptr) {
    if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
        GetLastError() == ERROR_ACCESS_DENIED)
      return;
  }
  const HRESULT result = SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  if (SUCCEEDED(result) || result == E_ACCESSDENIED) return;
  SetProcessDPIAware();
}

LONG to_long(double value) {
  constexpr double low = static_cast<double>(std::numeric_limits<LONG>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<LONG>::max());
  return static_cast<LONG>(std::lround(std::clamp(std::isnan(value) ? 0.0 : value, low, high)));
}

class Win32Backend final : public Backend {
 public:
  Win32Backend(WebViewFactory create_webview, EngineProbeFunction probe,
               windows::NetworkWatcher network)
      : m_create_webview(std::move(create_webview)),
        m_probe_engine(std::move(probe)),
        m_watch_network(std::move(network)) {}
  ~Win32Backend() override;

  Result<void> create_event_loop() override;
  const EngineProbe& probe() const override { return m_probe; }
  void show_engine_missing_dialog() override { show_missing_runtime_dialog(download_url); }
  Result<Window*> create_window(const manifest::WindowConfig& config, const WebViewSetup& setup,
                                LoopHandler& handler) override;
  std::string_view channel_script() const override { return embedded::channel_adapter_js; }
  // WebView2 runs document scripts in the page's world only: the bridge
  // there holds the key itself.
  std::string_view channel_world_script() const override { return {}; }

  int run(LoopHandler& handler) override;
  void quit(int code) override;
  void dispatch(std::function<void()> task) override;
  void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  SystemServices& system() override { return *m_system; }
  MenuBackend* menus() override { return m_menus.get(); }

  std::vector<MonitorInfo> monitors() const override { return all_monitors(); }
  std::optional<MonitorInfo> primary_monitor() const override {
    return monitor_info(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  }
  std::optional<MonitorInfo> monitor_from_point(double x, double y) const override {
    return monitor_info(MonitorFromPoint(POINT{to_long(x), to_long(y)}, MONITOR_DEFAULTTONULL));
  }
  std::optional<PhysicalPosition> cursor_position() const override {
    POINT point{};
    if (!GetCursorPos(&point)) return std::nullopt;
    return PhysicalPosition{point.x, point.y};
  }

 private:
  static LRESULT CALLBACK loop_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void wake();
  void run_tasks();
  void run_timer(UINT_PTR id);
  void window_gone(Win32WebWindow& window);

  WebViewFactory m_create_webview;
  EngineProbeFunction m_probe_engine;
  windows::NetworkWatcher m_watch_network;
  // While the loop runs: the network coming back, the machine waking.
  std::unique_ptr<ConnectivityWatch> m_connectivity;
  EngineProbe m_probe;
  std::atomic<HWND> m_loop_window = nullptr;
  bool m_ole = false;
  bool m_running = false;
  bool m_quit = false;
  bool m_quit_posted = false;
  int m_exit_code = 0;

  // Dispatched tasks, and whether a wake-up for them is on its way: one
  // message per batch, whatever its size.
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
  bool m_wake_pending = false;
  // A wake-up could not be posted (a full message queue); the loop posts it
  // again after the next message.
  std::atomic<bool> m_wake_lost = false;

  std::map<UINT_PTR, std::function<void()>> m_timers;
  UINT_PTR m_last_timer = 0;

  // The windows, and those whose native window is gone, freed once the
  // message that destroyed them has returned.
  std::vector<std::unique_ptr<Win32WebWindow>> m_windows;
  std::vector<std::unique_ptr<Win32WebWindow>> m_gone;

  std::unique_ptr<SystemServices> m_system = windows::make_system_services();
  MessageFilters m_filters;
  std::unique_ptr<MenuBackend> m_menus = make_menu_backend(m_filters);
};

Win32Backend::~Win32Backend() {
  m_menus.reset();
  // The newest first: a popup goes before the window that opened it.
  while (!m_windows.empty()) m_windows.pop_back();
  m_gone.clear();
  if (HWND window = m_loop_window.exchange(nullptr); window != nullptr) DestroyWindow(window);
  if (m_ole) OleUninitialize();
}

Result<void> Win32Backend::create_event_loop() {
  if (!os::on_main_thread()) return make_error("the event loop must be created on the main thread");
  if (m_loop_window != nullptr) return {};
  declare_dpi_awareness();
  // A single-threaded apartment: the web view and drag and drop need one.
  if (const HRESULT result = OleInitialize(nullptr); FAILED(result))
    return make_error("OLE could not be initialised: " +
                      windows::system_error_text(static_cast<std::uint32_t>(result)));
  m_ole = true;
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = loop_proc;
  type.hInstance = instance;
  type.lpszClassName = loop_window_class;
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error("the event loop's window class could not be registered: " +
                      windows::system_error_text(GetLastError()));
  HWND window = CreateWindowExW(0, loop_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
  if (window == nullptr)
    return make_error("the event loop's window could not be created: " +
                      windows::system_error_text(GetLastError()));
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_loop_window = window;

  m_probe = m_probe_engine ? m_probe_engine() : EngineProbe{};
  // Tasks dispatched before the loop existed.
  {
    std::lock_guard lock(m_mutex);
    if (m_tasks.empty()) return {};
    m_wake_pending = true;
  }
  wake();
  return {};
}

Result<Window*> Win32Backend::create_window(const manifest::WindowConfig& config,
                                            const WebViewSetup& setup, LoopHandler& handler) {
  if (!m_probe.available)
    return make_error("the " + m_probe.engine_name +
                      " runtime is not available: " + m_probe.detail);
  if (m_loop_window == nullptr) return make_error("the event loop has not been created");
  auto owned =
      make_web_window(config, WindowContext{*this, handler, m_create_webview, m_filters,
                                            [this](Win32WebWindow& window) { window_gone(window); },
                                            [this](std::unique_ptr<Win32WebWindow> window) {
                                              m_windows.push_back(std::move(window));
                                            }});
  auto* window = owned.get();
  m_windows.push_back(std::move(owned));
  if (auto opened = open_web_window(*window, config, setup); !opened) {
    window_gone(*window);
    return opened.error();
  }
  return static_cast<Window*>(window);
}

void Win32Backend::window_gone(Win32WebWindow& window) {
  const auto it = std::find_if(m_windows.begin(), m_windows.end(),
                               [&](const auto& owned) { return owned.get() == &window; });
  if (it == m_windows.end()) return;
  m_gone.push_back(std::move(*it));
  m_windows.erase(it);
}

int Win32Backend::run(LoopHandler& handler) {
  m_running = true;
  m_connectivity = watch_connectivity(
      [&handler] { guarded([&] { handler.on_connectivity_regained(); }); }, m_watch_network);
  guarded([&] { handler.on_ready(); });
  m_gone.clear();
  raise_held_exception();
  // Ended before the loop ran: no WM_QUIT is on its way.
  if (m_quit && !m_quit_posted) {
    m_connectivity.reset();
    m_running = false;
    return m_exit_code;
  }
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) break;  // WM_QUIT
    if (got == -1) fatal("the message loop failed: " + windows::system_error_text(GetLastError()));
    // Menu accelerators and dialog keys first.
    if (!guarded([&] { return m_filters.run(message); }, true)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Out of every handler now: what the message destroyed goes, and what
    // it raised ends the process.
    m_gone.clear();
    raise_held_exception();
    if (m_wake_lost.exchange(false)) wake();
  }
  m_connectivity.reset();
  m_running = false;
  return m_exit_code;
}

void Win32Backend::quit(int code) {
  m_exit_code = code;
  m_quit = true;
  if (m_running && !m_quit_posted) {
    m_quit_posted = true;
    PostQuitMessage(code);
  }
}

void Win32Backend::wake() {
  HWND window = m_loop_window;
  if (window != nullptr && PostMessageW(window, wake_message, 0, 0)) return;
  // Kept waiting: the loop tries again after its next message, and
  // create_event_loop() when there is no loop yet.
  if (window != nullptr) m_wake_lost = true;
}

void Win32Backend::dispatch(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    if (m_wake_pending) return;
    m_wake_pending = true;
  }
  wake();
}

void Win32Backend::run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m_mutex);
    batch.swap(m_tasks);
    m_wake_pending = false;
  }
  for (auto& task : batch) {
    // The process ends once this message returns; nothing more runs.
    if (exception_held()) return;
    guarded([&] { task(); });
  }
}

void Win32Backend::dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) {
  HWND window = m_loop_window;
  if (delay.count() <= 0 || window == nullptr) return dispatch(std::move(task));
  const auto id = ++m_last_timer;
  const auto millis = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(
      delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  m_timers.emplace(id, std::move(task));
  if (SetTimer(window, id, millis, nullptr) == 0) {
    // Out of timers, the task runs early rather than never.
    auto early = std::move(m_timers[id]);
    m_timers.erase(id);
    dispatch(std::move(early));
  }
}

void Win32Backend::run_timer(UINT_PTR id) {
  KillTimer(m_loop_window, id);
  const auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  auto task = std::move(it->second);
  m_timers.erase(it);
  guarded([&] { task(); });
}

LRESULT CALLBACK Win32Backend::loop_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == wake_message) {
      self->run_tasks();
      return 0;
    }
    if (message == WM_TIMER) {
      self->run_timer(wparam);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace
}  // namespace win32

std::unique_ptr<Backend> make_backend() {
  return win32::make_win32_backend(win32::create_webview, win32::probe_webview2);
}

namespace win32 {

std::unique_ptr<Backend> make_win32_backend(WebViewFactory create_webview,
                                            EngineProbeFunction probe,
                                            windows::NetworkWatcher network) {
  return std::make_unique<Win32Backend>(std::move(create_webview), std::move(probe),
                                        std::move(network));
}

}  // namespace win32
}  // namespace kestor
