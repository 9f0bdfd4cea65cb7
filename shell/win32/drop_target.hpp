// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <ole2.h>
#include <functional>

#include "shell/engine/window_event.hpp"

namespace kestor::win32 {

// Files dragged onto a window, as window events: drag_enter, drag_over,
// drag_drop and drag_leave, with positions relative to the web view. Only
// drags that carry files (CF_HDROP) count; others are refused. UI thread.
class DropTarget final : public IDropTarget {
 public:
  // Where the web view's top left corner is on the screen, now.
  using WebViewOrigin = std::function<POINT()>;
  using Emit = std::function<void(const WindowEvent&)>;

  DropTarget(WebViewOrigin origin, Emit emit);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                      DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                 DWORD* effect) override;

 private:
  ~DropTarget() = default;
  PhysicalPosition position(POINTL point) const;

  LONG m_references = 1;
  WebViewOrigin m_origin;
  Emit m_emit;
  bool m_active = false;
  PhysicalPosition m_last;
};

// The local paths a data object carries as CF_HDROP, in its order; none when
// it carries no files.
std::vector<std::string> dropped_paths(IDataObject* data);

}  // namespace kestor::win32
