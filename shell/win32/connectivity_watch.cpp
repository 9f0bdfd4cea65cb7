// SPDX-License-Identifier: MIT
#include "shell/win32/connectivity_watch.hpp"

#include <windows.h>

#include <utility>

#include "shell/platform/windows/connectivity_edge.hpp"

namespace kestor::win32 {
namespace {

constexpr wchar_t power_window_class[] = L"KestorPower";
// A network coming up, and a machine waking, are reported as a burst of
// changes; one retry for the lot is enough.
constexpr UINT settle_ms = 300;
constexpr UINT_PTR settle_timer = 1;

class Win32ConnectivityWatch final : public ConnectivityWatch {
 public:
  explicit Win32ConnectivityWatch(std::function<void()> regained)
      : m_regained(std::move(regained)) {}

  ~Win32ConnectivityWatch() override {
    m_network.reset();
    if (m_window != nullptr) DestroyWindow(m_window);
  }

  bool open(const windows::NetworkWatcher& network) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = window_proc;
    type.hInstance = instance;
    type.lpszClassName = power_window_class;
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    // Top-level (no HWND_MESSAGE parent) and never shown: power broadcasts
    // reach only top-level windows.
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, power_window_class, L"", WS_POPUP, 0, 0, 0, 0,
                               nullptr, nullptr, instance, nullptr);
    if (m_window == nullptr) return false;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (network)
      m_network = network([this](bool online) {
        if (m_edge.regained(online)) soon();
      });
    return true;
  }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self =
        reinterpret_cast<Win32ConnectivityWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == WM_POWERBROADCAST) {
        // After PBT_APMRESUMEAUTOMATIC, which every wake-up sends, a wake-up
        // by the user sends PBT_APMRESUMESUSPEND too: one is enough.
        if (wparam == PBT_APMRESUMEAUTOMATIC) self->soon();
        return TRUE;
      }
      if (message == WM_TIMER && wparam == settle_timer) {
        KillTimer(window, settle_timer);
        self->m_settling = false;
        self->m_regained();
        return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void soon() {
    if (m_settling) return;
    m_settling = SetTimer(m_window, settle_timer, settle_ms, nullptr) != 0;
    // Out of timers: at once rather than never.
    if (!m_settling) m_regained();
  }

  std::function<void()> m_regained;
  HWND m_window = nullptr;
  windows::ConnectivityEdge m_edge;
  std::unique_ptr<windows::NetworkWatch> m_network;
  bool m_settling = false;
};

}  // namespace

std::unique_ptr<ConnectivityWatch> watch_connectivity(std::function<void()> regained,
                                                      const windows::NetworkWatcher& network) {
  auto watch = std::make_unique<Win32ConnectivityWatch>(std::move(regained));
  if (!watch->open(network)) return nullptr;
  return watch;
}

}  // namespace kestor::win32
