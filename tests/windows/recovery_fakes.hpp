// SPDX-License-Identifier: MIT
// Test doubles of the WebView2 objects of failed loads and of the
// environment's process list (shell/win32/webview_glue.cpp,
// page_renderer.cpp), over the generated stubs as in webview2_fakes.hpp.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <vector>

#include "webview2_fakes.hpp"

namespace kestor::test {

// Answers, from plain data a test sets, the WebView2 getters that handling of failed loads and
// process lists reads. A navigation result is a single object with public fields. The process list
// is a chain: list_processes delivers a FakeProcessList, whose entries hand out process info and
// frame collections, down to iterators and single frames, created anew at each call. Each level
// copies the data it needs from the one above, so an object does not depend on its parent staying
// alive. Getters that hand out objects pass the new reference to the caller, who has to release
// it.
class FakeNavigationCompletedArgs final
    : public ComFake<ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  // The defaults describe a failed load with an unknown error and no HTTP status, so a test sets
  // just the fields its case is about.
  bool success = false;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int http_status = 0;

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    *value = success ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override {
    *value = http_status;
    return S_OK;
  }
};

// One process of the environment: its id, its kind and the frames it runs.
struct ProcessEntry {
  DWORD id = 0;
  COREWEBVIEW2_PROCESS_KIND kind = COREWEBVIEW2_PROCESS_KIND_RENDERER;
  // FakeFrameIterator walks these ids in this order. Left empty, the iterator has no current frame
  // from the start.
  std::vector<UINT32> frames;
};

class FakeFrameInfo final : public ComFake<ICoreWebView2FrameInfo2> {
 public:
  explicit FakeFrameInfo(UINT32 id) : m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* value) override {
    *value = m_id;
    return S_OK;
  }

 private:
  UINT32 m_id;
};

class FakeFrameIterator final : public ComFake<ICoreWebView2FrameInfoCollectionIterator> {
 public:
  explicit FakeFrameIterator(std::vector<UINT32> frames) : m_frames(std::move(frames)) {}
  HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* value) override {
    *value = m_at < m_frames.size() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrent(ICoreWebView2FrameInfo** value) override {
    // Past the end the out pointer is left as it was, so a caller must check the result or
    // HasCurrent before using it.
    if (m_at >= m_frames.size()) return E_INVALIDARG;
    *value = ComRef<ICoreWebView2FrameInfo>(make_com<FakeFrameInfo>(m_frames[m_at])).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* value) override {
    // Steps first, then reports whether a frame is there: with frames {7, 9} the first call gives
    // TRUE and stands on 9, the second gives FALSE.
    ++m_at;
    return get_HasCurrent(value);
  }

 private:
  std::vector<UINT32> m_frames;
  std::size_t m_at = 0;
};

class FakeFrameInfos final : public ComFake<ICoreWebView2FrameInfoCollection> {
 public:
  explicit FakeFrameInfos(std::vector<UINT32> frames) : m_frames(std::move(frames)) {}
  // Each iterator gets its own copy of the ids and its own position, so two walks over one
  // collection do not disturb each other.
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2FrameInfoCollectionIterator** value) override {
    *value = ComRef<ICoreWebView2FrameInfoCollectionIterator>(make_com<FakeFrameIterator>(m_frames))
                 .detach();
    return S_OK;
  }

 private:
  std::vector<UINT32> m_frames;
};

class FakeProcessInfo final : public ComFake<ICoreWebView2ProcessInfo> {
 public:
  explicit FakeProcessInfo(ProcessEntry entry) : m_entry(std::move(entry)) {}
  // The interface declares the id as signed while Windows uses DWORD, hence the cast.
  HRESULT STDMETHODCALLTYPE get_ProcessId(INT32* value) override {
    *value = static_cast<INT32>(m_entry.id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_PROCESS_KIND* value) override {
    *value = m_entry.kind;
    return S_OK;
  }

 private:
  ProcessEntry m_entry;
};

class FakeProcessExtendedInfo final : public ComFake<ICoreWebView2ProcessExtendedInfo> {
 public:
  explicit FakeProcessExtendedInfo(ProcessEntry entry) : m_entry(std::move(entry)) {}
  HRESULT STDMETHODCALLTYPE get_ProcessInfo(ICoreWebView2ProcessInfo** value) override {
    *value = ComRef<ICoreWebView2ProcessInfo>(make_com<FakeProcessInfo>(m_entry)).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_AssociatedFrameInfos(ICoreWebView2FrameInfoCollection** value) override {
    *value =
        ComRef<ICoreWebView2FrameInfoCollection>(make_com<FakeFrameInfos>(m_entry.frames)).detach();
    return S_OK;
  }

 private:
  ProcessEntry m_entry;
};

class FakeProcessList final : public ComFake<ICoreWebView2ProcessExtendedInfoCollection> {
 public:
  explicit FakeProcessList(std::vector<ProcessEntry> entries) : m_entries(std::move(entries)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    *value = static_cast<UINT32>(m_entries.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ProcessExtendedInfo** value) override {
    // Valid indexes run from 0 to get_Count minus 1; past them the out pointer is not written.
    if (index >= m_entries.size()) return E_INVALIDARG;
    *value = ComRef<ICoreWebView2ProcessExtendedInfo>(
                 make_com<FakeProcessExtendedInfo>(m_entries[index]))
                 .detach();
    return S_OK;
  }

 private:
  std::vector<ProcessEntry> m_entries;
};

// An environment's answer to GetProcessExtendedInfos: `entries`, later, from
// the message loop.
inline std::function<HRESULT(ICoreWebView2GetProcessExtendedInfosCompletedHandler*)> list_processes(
    std::vector<ProcessEntry> entries) {
  // The entries are captured by value, so the returned function can answer repeated calls, each
  // with a new list over the same entries.
  return [entries](ICoreWebView2GetProcessExtendedInfosCompletedHandler* handler) {
    // The task holds its own reference to the handler, since it runs after this call has returned.
    defer([entries, done = ComRef(handler)] {
      // The list is a temporary that lives until Invoke returns; a handler that wants it longer
      // has to take a reference.
      done->Invoke(S_OK, make_com<FakeProcessList>(entries).get());
    });
    return S_OK;
  };
}

}  // namespace kestor::test
