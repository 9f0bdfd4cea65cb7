// SPDX-License-Identifier: MIT
#include "shell/win32/new_window_request.hpp"

#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/com_support.hpp"

namespace kestor::win32 {
namespace {

// Whether the frame the request came from is one inside the page. A
// runtime that tells the frame's kind says so; one that tells only its
// parent has none for the top-level document.
bool is_subframe(ICoreWebView2FrameInfo* frame) {
  const auto frame2 = ComRef(frame).query<ICoreWebView2FrameInfo2>(IID_ICoreWebView2FrameInfo2);
  if (!frame2) return false;
  auto kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
  if (SUCCEEDED(frame2->get_FrameKind(&kind)) && kind != COREWEBVIEW2_FRAME_KIND_UNKNOWN)
    return kind != COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
  ComRef<ICoreWebView2FrameInfo> parent;
  return SUCCEEDED(frame2->get_ParentFrameInfo(parent.put())) && parent;
}

ComRef<ICoreWebView2FrameInfo> source_frame(ICoreWebView2NewWindowRequestedEventArgs* args) {
  ComRef<ICoreWebView2FrameInfo> frame;
  const ComRef<ICoreWebView2NewWindowRequestedEventArgs> held(args);
  if (const auto args3 = held.query<ICoreWebView2NewWindowRequestedEventArgs3>(
          IID_ICoreWebView2NewWindowRequestedEventArgs3))
    if (FAILED(args3->get_OriginalSourceFrameInfo(frame.put()))) frame.reset();
  return frame;
}

}  // namespace

PopupAsker popup_asker(ICoreWebView2NewWindowRequestedEventArgs* args) {
  PopupAsker asker;
  const auto frame = source_frame(args);
  // Without the frame's kind, a frame inside the page cannot be told from
  // the top-level document.
  if (!frame || !frame.query<ICoreWebView2FrameInfo2>(IID_ICoreWebView2FrameInfo2)) return asker;
  if (is_subframe(frame.get())) return asker;
  asker.asker = PopupWindowPolicy::Asker::top;
  asker.url = windows::narrow(read_text([&](LPWSTR* uri) { return frame->get_Source(uri); }));
  return asker;
}

NewWindowRequest new_window_request(ICoreWebView2NewWindowRequestedEventArgs* args) {
  NewWindowRequest request;
  request.target = windows::narrow(read_text([&](LPWSTR* uri) { return args->get_Uri(uri); }));
  BOOL user = FALSE;
  request.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
  const ComRef<ICoreWebView2NewWindowRequestedEventArgs> held(args);
  if (const auto args2 = held.query<ICoreWebView2NewWindowRequestedEventArgs2>(
          IID_ICoreWebView2NewWindowRequestedEventArgs2))
    request.frame_name =
        windows::narrow(read_text([&](LPWSTR* name) { return args2->get_Name(name); }));
  if (const auto args3 = held.query<ICoreWebView2NewWindowRequestedEventArgs3>(
          IID_ICoreWebView2NewWindowRequestedEventArgs3)) {
    ComRef<ICoreWebView2FrameInfo> frame;
    if (SUCCEEDED(args3->get_OriginalSourceFrameInfo(frame.put())) && frame)
      request.from_frame = is_subframe(frame.get());
  }
  return request;
}

}  // namespace kestor::win32
