// SPDX-License-Identifier: MIT
// The Win32 backend as far as it goes today: it creates no window yet. It
// probes for the WebView2 runtime through Microsoft's loader; creating a
// window fails with a clear error. The window and the message loop replace
// these pieces.
#include <windows.h>

#include <WebView2.h>

#include <deque>
#include <memory>
#include <mutex>

#include "base/os.hpp"
#include "shell/engine/engine.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/windows_system.hpp"
#include "shell/win32/message_filters.hpp"
#include "shell/win32/missing_runtime_dialog.hpp"
#include "shell/win32/win32_menus.hpp"

namespace kestor {
namespace embedded {
extern const std::string_view channel_adapter_js;
}  // namespace embedded

namespace {

constexpr std::string_view engine_name = "WebView2";
constexpr std::string_view download_url =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
constexpr std::string_view not_written = "is not available in this build of the Win32 backend yet";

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

class ProbeBackend final : public Backend {
 public:
  Result<void> create_event_loop() override {
    if (!os::on_main_thread())
      return make_error("the event loop must be created on the main thread");
    m_probe = probe_webview2();
    return {};
  }
  const EngineProbe& probe() const override { return m_probe; }

  void show_engine_missing_dialog() override { win32::show_missing_runtime_dialog(download_url); }

  std::string_view channel_script() const override { return embedded::channel_adapter_js; }

  Result<Window*> create_window(const manifest::WindowConfig& config, const WebViewSetup&,
                                LoopHandler&) override {
    return make_error("cannot create window `" + config.label + "`: windows " +
                      std::string(not_written));
  }

  int run(LoopHandler& handler) override {
    handler.on_ready();
    drain();
    return m_exit_code;
  }
  // No window can exist, so the loop has ended by the time this is asked.
  void quit(int code) override { m_exit_code = code; }

  void dispatch(std::function<void()> task) override {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  void dispatch_after(std::chrono::milliseconds, std::function<void()> task) override {
    dispatch(std::move(task));
  }

  SystemServices& system() override { return *m_system; }
  MenuBackend* menus() override { return m_menus.get(); }
  std::vector<MonitorInfo> monitors() const override { return {}; }
  std::optional<MonitorInfo> primary_monitor() const override { return std::nullopt; }
  std::optional<MonitorInfo> monitor_from_point(double, double) const override {
    return std::nullopt;
  }
  std::optional<PhysicalPosition> cursor_position() const override { return std::nullopt; }

 private:
  // Runs what was dispatched before the loop ended.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty()) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
  }

  EngineProbe m_probe;
  std::unique_ptr<SystemServices> m_system = windows::make_system_services();
  win32::MessageFilters m_filters;
  std::unique_ptr<MenuBackend> m_menus = win32::make_menu_backend(m_filters);
  std::mutex m_mutex;
  int m_exit_code = 0;
  std::deque<std::function<void()>> m_tasks;
};

}  // namespace

std::unique_ptr<Backend> make_backend() {
  return std::make_unique<ProbeBackend>();
}

}  // namespace kestor
