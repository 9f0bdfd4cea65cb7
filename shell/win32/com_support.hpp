// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/fatal.hpp"

// The few COM helpers the WebView2 glue needs: a reference that releases,
// the engine's task-memory strings, and handler objects made of a function.
// mingw-w64 knows no __uuidof for the SDK's interfaces, so an interface is
// queried with its IID_ constant (which WebView2.h defines).
namespace kestor::win32 {

// A counted reference to a COM object; releases it when it goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes a reference of its own.
  explicit ComRef(T* object) : m_object(object) {
    if (m_object != nullptr) m_object->AddRef();
  }
  ComRef(const ComRef& other) : ComRef(other.m_object) {}
  ComRef(ComRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  // The same object through an interface it derives from.
  template <class U>
  requires std::is_convertible_v<U*, T*> ComRef(ComRef<U> other) : m_object(other.detach()) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~ComRef() { reset(); }

  // Adopts a reference that `object` already holds for us (a new object,
  // or one a getter handed out).
  static ComRef adopt(T* object) {
    ComRef ref;
    ref.m_object = object;
    return ref;
  }

  void reset() {
    if (auto* object = std::exchange(m_object, nullptr)) object->Release();
  }
  T* get() const { return m_object; }
  // Hands the reference over to the caller.
  T* detach() { return std::exchange(m_object, nullptr); }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // For a getter's out parameter: releases what is held first.
  T** put() {
    reset();
    return &m_object;
  }

  // The same object as interface U, or null when it does not have it.
  template <class U>
  ComRef<U> query(REFIID iid) const {
    ComRef<U> other;
    if (m_object != nullptr &&
        FAILED(m_object->QueryInterface(iid, reinterpret_cast<void**>(other.put()))))
      other.reset();
    return other;
  }

 private:
  T* m_object = nullptr;
};

// A string the engine allocated with CoTaskMemAlloc, freed with it.
struct CoTaskMemDeleter {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
using CoTaskText = std::unique_ptr<wchar_t, CoTaskMemDeleter>;

// Reads a string property (`get_Uri` and the like) as UTF-16; empty when the
// getter fails.
template <class Getter>
std::wstring read_text(Getter&& getter) {
  wchar_t* raw = nullptr;
  CoTaskText text;
  if (SUCCEEDED(getter(&raw))) text.reset(raw);
  return text ? std::wstring(text.get()) : std::wstring();
}

// The reference counting of a COM object that has one interface (and
// IUnknown). Starts with no reference: make_com() hands out the first.
template <class Interface, const IID& iid>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && riid != iid) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> m_references{0};
};

template <class T, class... Args>
ComRef<T> make_com(Args&&... args) {
  return ComRef<T>(new T(std::forward<Args>(args)...));
}

// An engine handler interface (one Invoke method) that runs a function. The
// handler keeps itself alive while the function runs, so that the function
// may remove its own subscription. No exception may unwind into the engine:
// one that escapes is a fatal error.
template <class Interface, const IID& iid, class... Args>
class Handler final : public ComObject<Interface, iid> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> run) : m_run(std::move(run)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
    ComRef<Handler> keep(this);
    try {
      return m_run ? m_run(args...) : S_OK;
    } catch (const std::exception& error) {
      fatal(std::string("a web view event handler failed: ") + error.what());
    } catch (...) {
      fatal("a web view event handler failed");
    }
  }

 private:
  std::function<HRESULT(Args...)> m_run;
};

// The handler types the glue uses.
using EnvironmentCompleted = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptExecuted = Handler<ICoreWebView2ExecuteScriptCompletedHandler,
                               IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using NavigationStartingHandler =
    Handler<ICoreWebView2NavigationStartingEventHandler,
            IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationStartingEventArgs*>;
using ContentLoadingHandler =
    Handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
            ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using WebMessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                  IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebMessageReceivedEventArgs*>;
using NewWindowHandler = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                 IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2NewWindowRequestedEventArgs*>;
using AcceleratorKeyHandler =
    Handler<ICoreWebView2AcceleratorKeyPressedEventHandler,
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
            ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using NavigationCompletedHandler =
    Handler<ICoreWebView2NavigationCompletedEventHandler,
            IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailedHandler =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

}  // namespace kestor::win32
