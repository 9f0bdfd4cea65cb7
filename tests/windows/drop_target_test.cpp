// SPDX-License-Identifier: MIT
// Files dragged onto a window become drag events with their paths and
// positions relative to the web view; other drags are refused unheard.
#include "shell/win32/drop_target.hpp"

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestor::win32 {
namespace {

// A data object that carries `files` as CF_HDROP, or nothing at all.
class FileData final : public IDataObject {
 public:
  explicit FileData(std::vector<std::wstring> files) : m_files(std::move(files)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, IID_IDataObject)) return E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (m_files.empty() || format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    std::wstring list;
    for (const auto& file : m_files) list.append(file).push_back(L'\0');
    list.push_back(L'\0');
    const std::size_t bytes = list.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), bytes);
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::vector<std::wstring> m_files;
};

TEST(DropTarget, ReportsFileDragsRelativeToTheWebViewAndIgnoresOthers) {
  std::vector<WindowEvent> events;
  // The web view's corner is at (100, 50) on the screen.
  auto* target = new DropTarget(
      [] {
        return POINT{100, 50};
      },
      [&](const WindowEvent& event) { events.push_back(event); });
  FileData files({L"C:\\a.txt", L"C:\\d\\\u00dcber b.png"});
  FileData text({});
  const std::vector<std::string> paths{"C:\\a.txt",
                                       "C:\\d\\\xc3\x9c"
                                       "ber b.png"};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;

  // Not files: refused, and the page hears nothing.
  EXPECT_EQ(target->DragEnter(&text, 0, {110, 60}, &effect), S_OK);
  EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
  target->DragOver(0, {120, 60}, &effect);
  EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
  target->DragLeave();
  EXPECT_TRUE(events.empty());

  // Files: entered, moved (a pointer at rest is not a move), left.
  target->DragEnter(&files, 0, {130, 70}, &effect);
  EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});
  target->DragOver(0, {130, 70}, &effect);
  target->DragOver(0, {131, 70}, &effect);
  EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});
  target->DragLeave();
  // And again, dropped this time.
  target->DragEnter(&files, 0, {90, 40}, &effect);
  target->Drop(&files, 0, {140, 90}, &effect);
  EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});
  target->DragLeave();  // after a drop, no leave of its own

  EXPECT_EQ(events, (std::vector<WindowEvent>{
                        WindowEvent::drag_enter(paths, {30, 20}),
                        WindowEvent::drag_over({31, 20}),
                        WindowEvent::drag_leave(),
                        WindowEvent::drag_enter(paths, {-10, -10}),
                        WindowEvent::drag_drop(paths, {40, 40}),
                    }));
  target->Release();
}

}  // namespace
}  // namespace kestor::win32
