// SPDX-License-Identifier: MIT
// The Win32 backend as far as it goes today: it creates no window yet. It
// probes for the WebView2 runtime through Microsoft's loader, draws random
// bytes and knows the Local AppData folder; creating a window fails with a
// clear error, and the runtime-missing dialog is a line on standard error.
// The window, the WebView2 environment and controller, the task dialog and
// the command channel replace these pieces.
#include <windows.h>

#include <bcrypt.h>

#include <WebView2.h>

#include <deque>
#include <iostream>
#include <memory>
#include <mutex>

#include "base/os.hpp"
#include "shell/engine/engine.hpp"
#include "shell/platform/windows/known_folders_windows.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor {
namespace embedded {
extern const std::string_view channel_adapter_js;
}  // namespace embedded

namespace {

constexpr std::string_view engine_name = "WebView2";
constexpr std::string_view download_url =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
constexpr std::string_view not_written = "is not available in this build of the Win32 backend yet";

class Win32System final : public SystemServices {
 public:
  Result<void> open_url(std::string_view) override {
    return make_error("opening addresses " + std::string(not_written));
  }
  Result<void> show_items(const std::filesystem::path&,
                          const std::vector<std::filesystem::path>&) override {
    return make_error("showing files " + std::string(not_written));
  }
  std::optional<std::filesystem::path> local_data_dir() const override {
    const auto folder = windows::system_folder(windows::SystemFolder::local_data);
    if (!folder) return std::nullopt;
    return std::filesystem::path(windows::widen(*folder));
  }
  std::vector<std::string> ui_languages() const override { return {}; }
  Result<DecodedImage> decode_image(std::span<const std::uint8_t>) const override {
    return make_error("decoding images " + std::string(not_written));
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path&) const override {
    return make_error("decoding images " + std::string(not_written));
  }
  Result<void> random_bytes(std::span<std::uint8_t> out) const override {
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status))
      return make_error(windows::system_error_text(static_cast<std::uint32_t>(status)));
    return {};
  }
};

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

  void show_engine_missing_dialog() override {
    // Stands in for the task dialog.
    std::cerr << "kestor: could not find the WebView2 Runtime; download it from " << download_url
              << '\n';
  }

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

  SystemServices& system() override { return m_system; }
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
  Win32System m_system;
  std::mutex m_mutex;
  int m_exit_code = 0;
  std::deque<std::function<void()>> m_tasks;
};

}  // namespace

std::unique_ptr<Backend> make_backend() {
  return std::make_unique<ProbeBackend>();
}

}  // namespace kestor
