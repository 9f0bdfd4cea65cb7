// SPDX-License-Identifier: MIT
// Test doubles of the engine's objects of a request for a popup window: its
// arguments with a deferral and the page's window features. They write what
// is done to them, in order, into one journal.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview2_fakes.hpp"

namespace kestor::test {

using Journal = std::shared_ptr<std::vector<std::string>>;

class FakeWindowFeatures final : public ComFake<ICoreWebView2WindowFeatures> {
 public:
  std::optional<std::pair<UINT32, UINT32>> size;

  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override {
    *value = size ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override {
    *value = size ? size->first : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override {
    *value = size ? size->second : 0;
    return S_OK;
  }
};

// A request for a new window whose deferral and new window are written down.
class FakePopupArgs final : public ComFake<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  Journal journal = std::make_shared<std::vector<std::string>>();
  std::wstring uri = L"about:blank";
  ComRef<FakeWindowFeatures> features = make_com<FakeWindowFeatures>();
  // The web view given to the request, if any.
  ComRef<ICoreWebView2> new_window;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return hand_out(uri, value); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
    journal->emplace_back("deferral taken");
    *value = ComRef<ICoreWebView2Deferral>(make_com<FakeDeferral>([journal = journal] {
               journal->emplace_back("deferral completed");
             })).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override {
    journal->emplace_back("new window");
    new_window = ComRef(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    journal->emplace_back(value ? "handled" : "not handled");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
    *value = ComRef<ICoreWebView2WindowFeatures>(features).detach();
    return S_OK;
  }
};

}  // namespace kestor::test
