// SPDX-License-Identifier: MIT
#include "shell/win32/popup_webview.hpp"

#include <iostream>
#include <utility>

#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/win32/new_window_request.hpp"

namespace kestor::win32 {
namespace {

using WindowCloseRequestedHandler =
    Handler<ICoreWebView2WindowCloseRequestedEventHandler,
            IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using DocumentTitleChangedHandler =
    Handler<ICoreWebView2DocumentTitleChangedEventHandler,
            IID_ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;

// The cast keeps the bits of a failure code, which is negative as an HRESULT: E_POINTER goes in as
// 0x80004003.
std::string hresult_text(HRESULT result) {
  return windows::system_error_text(static_cast<std::uint32_t>(result));
}

// The request held until its popup is made or refused.
struct HeldRequest {
  // The controller is made after the engine's event handler has returned, so the request has to be
  // held until then.
  ComRef<ICoreWebView2NewWindowRequestedEventArgs> args;
  // Null only when the engine gave no deferral; complete() then just marks the request handled.
  ComRef<ICoreWebView2Deferral> deferral;
  std::string opener_label;

  // The request is done with: handled, with or without a window, and the
  // engine may go on.
  void complete() {
    // Handled is set before the deferral completes, since the engine acts on the arguments at that
    // point. Handled without a new window makes window.open() return null; unhandled, the engine
    // would open a window of its own.
    args->put_Handled(TRUE);
    if (deferral) deferral->Complete();
  }
  // Ends in complete(), so a path calls either this or complete(), not both: a deferral is
  // completed once.
  void refuse(std::string_view why) {
    std::cerr << "kestor: window `" << opener_label << "` could not open a popup window (" << why
              << "); the page's blank window was refused\n";
    complete();
  }
};

// The environment is reached through ICoreWebView2_2. A runtime without that interface, or a
// failed call, gives a null reference, which open_popup() turns into a refusal.
ComRef<ICoreWebView2Environment> environment_of(const ComRef<ICoreWebView2>& webview) {
  const auto webview2 = webview.query<ICoreWebView2_2>(IID_ICoreWebView2_2);
  ComRef<ICoreWebView2Environment> environment;
  if (webview2 && FAILED(webview2->get_Environment(environment.put()))) environment.reset();
  return environment;
}

// The controller is made: the popup's host, its window, then the request.
void popup_made(HeldRequest& held, PopupTarget& target, const MakePopupHost& make_host,
                HRESULT error, ICoreWebView2Controller* made) {
  if (FAILED(error) || made == nullptr) {
    target.attach(nullptr);
    // Success without a controller is reported as E_POINTER, so that the line does not give the
    // text of a success code as the reason.
    held.refuse("its web view could not be created: " +
                hresult_text(FAILED(error) ? error : E_POINTER));
    return;
  }
  const ComRef<ICoreWebView2Controller> controller(made);
  ComRef<ICoreWebView2> webview;
  if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
    // No host has been made for the controller yet, so it is closed here, before its parent window
    // goes.
    controller->Close();
    target.attach(nullptr);
    held.refuse("its controller has no web view");
    return;
  }
  auto host = make_host(controller, target);
  if (!host) {
    controller->Close();
    target.attach(nullptr);
    held.refuse(host.error_text());
    return;
  }
  // The host is moved into the target whatever the answer. On false the window is gone, so there
  // is no controller to close here and no window to take down.
  if (!target.attach(std::move(*host))) {
    held.refuse("its window was closed before its web view was made");
    return;
  }
  // The window already has its host by now, so a failure here has to take both down again through
  // attach(nullptr).
  if (const HRESULT given = held.args->put_NewWindow(webview.get()); FAILED(given)) {
    target.attach(nullptr);
    held.refuse("the engine did not take its web view: " + hresult_text(given));
    return;
  }
  held.complete();
}

}  // namespace

PopupFeatures popup_features(ICoreWebView2NewWindowRequestedEventArgs* args) {
  PopupFeatures features;
  // Set before the early return below, so the asker's address is kept even when the engine tells
  // no features.
  features.asker_url = popup_asker(args).url;
  ComRef<ICoreWebView2WindowFeatures> asked;
  if (FAILED(args->get_WindowFeatures(asked.put())) || !asked) return features;
  BOOL has_size = FALSE;
  UINT32 width = 0;
  UINT32 height = 0;
  if (SUCCEEDED(asked->get_HasSize(&has_size)) && has_size && SUCCEEDED(asked->get_Width(&width)) &&
      SUCCEEDED(asked->get_Height(&height))) {
    // A zero counts as not asked for: 400 by 0 gives a width of 400 and no height.
    if (width > 0) features.width = width;
    if (height > 0) features.height = height;
  }
  return features;
}

HRESULT open_popup(ICoreWebView2NewWindowRequestedEventArgs* args,
                   const ComRef<ICoreWebView2>& opener, std::string_view opener_label,
                   const std::function<Result<PopupTarget>(const PopupFeatures&)>& open_window,
                   MakePopupHost make_host) {
  // Shared by this call and the completion handler, which runs after this call has returned;
  // either may be the one to settle the request.
  auto held = std::make_shared<HeldRequest>();
  held->args = ComRef(args);
  // Copied, because the caller's view may not last until the completion handler runs.
  held->opener_label = std::string(opener_label);
  // The engine waits for the popup's web view until the deferral completes.
  if (const HRESULT deferred = args->GetDeferral(held->deferral.put());
      FAILED(deferred) || !held->deferral) {
    held->deferral.reset();
    held->refuse("the engine would not wait for it: " +
                 hresult_text(FAILED(deferred) ? deferred : E_POINTER));
    return S_OK;
  }
  const auto environment = environment_of(opener);
  // This and the next check come before open_window, so their refusals leave no window to take
  // down.
  if (!environment) {
    held->refuse("the opener's web view has no environment");
    return S_OK;
  }
  if (!open_window) {
    held->refuse("this window opens none");
    return S_OK;
  }
  auto target = open_window(popup_features(args));
  if (!target) {
    held->refuse(target.error_text());
    return S_OK;
  }
  // On the heap for the completion handler, which needs the target after this call; the failure
  // branch below uses the same one.
  auto shared_target = std::make_shared<PopupTarget>(std::move(*target));
  const auto completed =
      make_com<ControllerCompleted>([held, shared_target, make_host = std::move(make_host)](
                                        HRESULT error, ICoreWebView2Controller* controller) {
        popup_made(*held, *shared_target, make_host, error, controller);
        return S_OK;
      });
  // A creation that fails to start does not reach the completion handler, so the window and the
  // request are settled here.
  if (const HRESULT result =
          environment->CreateCoreWebView2Controller(shared_target->parent, completed.get());
      FAILED(result)) {
    shared_target->attach(nullptr);
    held->refuse("its web view could not be created: " + hresult_text(result));
  }
  return S_OK;
}

Result<void> subscribe_popup_events(const ComRef<ICoreWebView2>& webview,
                                    const WebViewEvents& events,
                                    std::vector<std::function<void()>>& unsubscribe) {
  // The handlers keep this pointer, not a copy, so `events` must outlive both subscriptions. Its
  // callbacks are looked up when an event fires and may be empty.
  const auto* told = &events;
  EventRegistrationToken token{};
  const auto closing = make_com<WindowCloseRequestedHandler>([told](ICoreWebView2*, IUnknown*) {
    if (told->on_close_requested) told->on_close_requested();
    return S_OK;
  });
  if (const HRESULT result = webview->add_WindowCloseRequested(closing.get(), &token);
      FAILED(result))
    return make_error("the web view's WindowCloseRequested event could not be subscribed: " +
                      hresult_text(result));
  // The token is captured by value, which lets the next subscription reuse the variable. Pushed at
  // once, so that if the title subscription fails, the caller can still undo this one.
  unsubscribe.push_back([webview, token] { webview->remove_WindowCloseRequested(token); });

  const auto titled =
      make_com<DocumentTitleChangedHandler>([told](ICoreWebView2* sender, IUnknown*) {
        if (!told->on_title_changed || sender == nullptr) return S_OK;
        // The event's arguments carry no title, so it is read from the sender.
        told->on_title_changed(windows::narrow(
            read_text([&](LPWSTR* title) { return sender->get_DocumentTitle(title); })));
        return S_OK;
      });
  if (const HRESULT result = webview->add_DocumentTitleChanged(titled.get(), &token);
      FAILED(result))
    return make_error("the web view's DocumentTitleChanged event could not be subscribed: " +
                      hresult_text(result));
  unsubscribe.push_back([webview, token] { webview->remove_DocumentTitleChanged(token); });
  return {};
}

}  // namespace kestor::win32
