// SPDX-License-Identifier: MIT
#include "shell/platform/windows/network_list.hpp"

#include <windows.h>

#include <netlistmgr.h>
#include <ocidl.h>

#include <atomic>
#include <utility>

namespace kestor::windows {
namespace {

// Receives the connectivity events and passes them on as online or offline. It is
// reference-counted and deletes itself at the last Release(), so it must be made with `new`, and
// because the count starts at 0 the maker has to call AddRef() at once.
class ConnectivitySink final : public INetworkListManagerEvents {
 public:
  explicit ConnectivitySink(std::function<void(bool)> changed) : m_changed(std::move(changed)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_INetworkListManagerEvents) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<INetworkListManagerEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    if (m_changed) m_changed(carries_traffic(static_cast<std::uint32_t>(connectivity)));
    return S_OK;
  }
  // Silences the sink while others may still hold references to it. The function is cleared
  // without a lock, which relies on events arriving on the thread that calls this.
  void stop() { m_changed = nullptr; }

 private:
  std::atomic<ULONG> m_references{0};
  std::function<void(bool)> m_changed;
};

// Takes over one reference to the connection point and one to the sink, and gives both back in the
// destructor.
class NetworkListWatch final : public NetworkWatch {
 public:
  NetworkListWatch(IConnectionPoint* point, ConnectivitySink* sink, DWORD cookie)
      : m_point(point), m_sink(sink), m_cookie(cookie) {}
  ~NetworkListWatch() override {
    // Comes first because Unadvise() may let pending events through, and these must no longer
    // reach `changed`.
    m_sink->stop();
    m_point->Unadvise(m_cookie);
    m_point->Release();
    m_sink->Release();
  }

 private:
  IConnectionPoint* m_point;
  ConnectivitySink* m_sink;
  DWORD m_cookie;
};

// Accepts null, so the failure path can release all three pointers however far the chain got.
template <class T>
void release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

bool carries_traffic(std::uint32_t connectivity) {
  // The "no traffic" flags are left out: an adapter that is connected but passes nothing counts as
  // offline, unless the other IP version has one of these flags.
  constexpr std::uint32_t traffic =
      NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV4_LOCALNETWORK |
      NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_SUBNET |
      NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET;
  return (connectivity & traffic) != 0;
}

// COM must already be initialised on the calling thread.
std::unique_ptr<NetworkWatch> watch_network(std::function<void(bool online)> changed) {
  INetworkListManager* manager = nullptr;
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                              IID_INetworkListManager, reinterpret_cast<void**>(&manager))) ||
      FAILED(manager->QueryInterface(IID_IConnectionPointContainer,
                                     reinterpret_cast<void**>(&container))) ||
      FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, &point))) {
    release(point);
    release(container);
    release(manager);
    return nullptr;
  }
  NLM_CONNECTIVITY now = NLM_CONNECTIVITY_DISCONNECTED;
  const bool known = SUCCEEDED(manager->GetConnectivity(&now));
  release(container);
  release(manager);
  // `changed` is copied, not moved, as it is called once more below.
  auto* sink = new ConnectivitySink(changed);
  sink->AddRef();
  DWORD cookie = 0;
  if (FAILED(point->Advise(sink, &cookie))) {
    // Drops the only reference, which deletes the sink.
    sink->Release();
    point->Release();
    return nullptr;
  }
  // Runs before the caller has the watch in hand, so `changed` must not rely on it. If the state
  // could not be read, the first call comes with the first change.
  if (known) changed(carries_traffic(static_cast<std::uint32_t>(now)));
  return std::make_unique<NetworkListWatch>(point, sink, cookie);
}

}  // namespace kestor::windows
