// SPDX-License-Identifier: MIT
#include "shell/win32/drop_target.hpp"

#include <shellapi.h>

#include <string>
#include <vector>

#include "base/held_exception.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {

// Turns an OLE drag of files into window events. dropped_paths reads the file list out of the data
// object, and DropTarget calls it on entering and again on the drop. DragEnter decides whether the
// drag counts and keeps the answer in m_active; DragOver, DragLeave and Drop go by it, so a
// refused drag emits no events. Positions are converted from screen to web view coordinates before
// they are emitted.
std::vector<std::string> dropped_paths(IDataObject* data) {
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal)); drop != nullptr) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length, L'\0');
      // The length leaves out the terminating null but the buffer size must count it: a path of 8
      // characters needs 9. The extra null lands on the string's own terminator.
      DragQueryFileW(drop, i, path.data(), length + 1);
      paths.push_back(windows::narrow(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  // Needed even when the lock failed, since GetData handed the medium over to this function.
  ReleaseStgMedium(&medium);
  return paths;
}

DropTarget::DropTarget(WebViewOrigin origin, Emit emit)
    : m_origin(std::move(origin)), m_emit(std::move(emit)) {}

// A successful query hands out a new reference, which the caller has to release.
HRESULT DropTarget::QueryInterface(REFIID id, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The count starts at 1, the reference of whoever created the object.
ULONG DropTarget::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG DropTarget::Release() {
  const LONG left = InterlockedDecrement(&m_references);
  if (left == 0) delete this;
  // Returned from the local copy, as the object may be gone by now.
  return static_cast<ULONG>(left);
}

// Asks for the origin each time, since the window can move. An origin of (300, 200) and a pointer
// at (340, 260) give (40, 60); a point left of or above the web view comes out negative.
PhysicalPosition DropTarget::position(POINTL point) const {
  const POINT origin = m_origin();
  return {point.x - origin.x, point.y - origin.y};
}

// The body runs in guarded(), with E_UNEXPECTED as the result to fall back on, because a C++
// exception must not unwind into the COM caller.
HRESULT DropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
  return guarded(
      [&] {
        auto paths = dropped_paths(data);
        m_active = !paths.empty();
        if (effect != nullptr) *effect = m_active ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        if (!m_active) return S_OK;
        m_last = position(point);
        m_emit(WindowEvent::drag_enter(std::move(paths), m_last));
        return S_OK;
      },
      E_UNEXPECTED);
}

HRESULT DropTarget::DragOver(DWORD, POINTL point, DWORD* effect) {
  return guarded(
      [&] {
        // Answered on each call, before the early returns, as the system asks for the effect anew
        // every time.
        if (effect != nullptr) *effect = m_active ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        if (!m_active) return S_OK;
        // The system repeats DragOver while the pointer rests.
        const auto at = position(point);
        if (at == m_last) return S_OK;
        m_last = at;
        m_emit(WindowEvent::drag_over(at));
        return S_OK;
      },
      E_UNEXPECTED);
}

HRESULT DropTarget::DragLeave() {
  return guarded(
      [&] {
        // A drag that was refused on entering also leaves without an event.
        if (!m_active) return S_OK;
        m_active = false;
        m_emit(WindowEvent::drag_leave());
        return S_OK;
      },
      E_UNEXPECTED);
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
  return guarded(
      [&] {
        if (!m_active) {
          if (effect != nullptr) *effect = DROPEFFECT_NONE;
          return S_OK;
        }
        // Ends the drag here, because OLE sends no DragLeave after a Drop.
        m_active = false;
        if (effect != nullptr) *effect = DROPEFFECT_COPY;
        // The paths are read again from the data object; those of DragEnter went out with its
        // event.
        m_emit(WindowEvent::drag_drop(dropped_paths(data), position(point)));
        return S_OK;
      },
      E_UNEXPECTED);
}

}  // namespace kestor::win32
