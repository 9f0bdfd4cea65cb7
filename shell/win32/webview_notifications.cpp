// SPDX-License-Identifier: MIT
#include "shell/win32/webview_notifications.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <optional>
#include <utility>

#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

using windows::narrow;

using PermissionHandler = Handler<ICoreWebView2PermissionRequestedEventHandler,
                                  IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2PermissionRequestedEventArgs*>;
using FramePermissionHandler =
    Handler<ICoreWebView2FramePermissionRequestedEventHandler,
            IID_ICoreWebView2FramePermissionRequestedEventHandler, ICoreWebView2Frame*,
            ICoreWebView2PermissionRequestedEventArgs2*>;
using FrameCreatedHandler =
    Handler<ICoreWebView2FrameCreatedEventHandler, IID_ICoreWebView2FrameCreatedEventHandler,
            ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>;
using NotificationHandler = Handler<ICoreWebView2NotificationReceivedEventHandler,
                                    IID_ICoreWebView2NotificationReceivedEventHandler,
                                    ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs*>;
using CloseRequestedHandler = Handler<ICoreWebView2NotificationCloseRequestedEventHandler,
                                      IID_ICoreWebView2NotificationCloseRequestedEventHandler,
                                      ICoreWebView2Notification*, IUnknown*>;

// The signed HRESULT goes through a cast to std::uint32_t, which keeps its bits: a failure such as
// E_FAIL, negative as an HRESULT, reaches system_error_text() as 0x80004005.
std::string subscribe_error(std::string_view event, HRESULT result) {
  return "the web view's " + std::string(event) + " event could not be subscribed: " +
         windows::system_error_text(static_cast<std::uint32_t>(result));
}

// The words finish the log lines "refused a page's request for ..." and "refused a frame's request
// for ...". The default case also serves the two permission handlers, which set the unknown kind
// themselves when the engine cannot tell it, and kinds a newer runtime may add.
const char* kind_name(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return "the microphone";
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return "the camera";
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return "the location";
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return "desktop notifications";
    case COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS:
      return "sensors";
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return "reading the clipboard";
    case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      return "several downloads";
    case COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE:
      return "files";
    case COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY:
      return "autoplay";
    case COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS:
      return "local fonts";
    case COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES:
      return "MIDI system messages";
    case COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT:
      return "window management";
    default:
      return "an unknown permission";
  }
}

// What WebKitGTK lets a page do without a request: play media on its own
// (as the browser arguments let it here) and download several files, each
// through the save dialog.
bool allowed_without_asking(COREWEBVIEW2_PERMISSION_KIND kind) {
  return kind == COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY ||
         kind == COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS;
}

// The engine would keep the state set in the event for later requests of
// the origin; the program keeps its own answers.
void keep_out_of_profile(ICoreWebView2PermissionRequestedEventArgs* args) {
  // Setting SavesInProfile needs the third version of the event's arguments. A runtime without it
  // gives a null query result, and the event is left as it came.
  if (const auto args3 = ComRef(args).query<ICoreWebView2PermissionRequestedEventArgs3>(
          IID_ICoreWebView2PermissionRequestedEventArgs3))
    args3->put_SavesInProfile(FALSE);
}

// As much of `text` as decides its cut to `units` UTF-16 units: one unit
// more, and never half a pair. A text of megabytes is not converted whole.
std::wstring_view lead(std::wstring_view text, std::size_t units) {
  // With `units` 4 and a text of 10 units the length is 5, or 6 when the fifth unit is a high
  // surrogate whose partner follows. The size test comes first: an empty text stops there, so
  // text[length - 1] is not read at length 0.
  std::size_t length = std::min(text.size(), units + 1);
  if (length < text.size() && IS_HIGH_SURROGATE(text[length - 1])) ++length;
  return text.substr(0, length);
}

// Going through unsigned char matters: std::tolower is undefined for a negative value, which a
// byte above 127 would be where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Reduces an address to lower-case scheme, host and any port that is not the scheme's default,
// dropping user, path and query. on_permission_requested() looks the result up in the sets of
// remembered answers and hands it to the program, so stored origins match only if they are spelled
// the same way.
std::string origin_of(std::string_view uri) {
  const auto parsed = boost::urls::parse_uri(uri);
  // An address that does not parse or names no host, as a file address with three slashes, comes
  // back whole and unchanged, so its path and letter case count in later comparisons.
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty())
    return std::string(uri);
  const auto scheme = lower(parsed->scheme());
  std::string origin = scheme + "://" + lower(parsed->encoded_host());
  if (parsed->has_port()) {
    const auto port = parsed->port_number();
    // Port 443 under https and 80 under http are left out, so an address that spells out the
    // default port gives the same origin as one that does not. Port 443 under http stays, as does
    // 8443 under https.
    const bool default_port =
        (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    if (!default_port) origin += ":" + std::string(parsed->port());
  }
  return origin;
}

// A request that waits for the program's answer, under the engine's
// deferral: answered once, by the program or when the web view goes.
struct WebViewNotifications::Waiting {
  ComRef<ICoreWebView2PermissionRequestedEventArgs> args;
  ComRef<ICoreWebView2Deferral> deferral;
  bool answered = false;

  // Sets the state before completing the deferral, because completing it lets the engine go on
  // with the state it finds. Without a deferral, only the state is set.
  void answer(bool allowed) {
    // The first answer counts and later ones do nothing. A program that answers after close() has
    // already denied the request therefore reaches neither the arguments nor the deferral a second
    // time.
    if (std::exchange(answered, true)) return;
    args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                            : COREWEBVIEW2_PERMISSION_STATE_DENY);
    if (deferral) deferral->Complete();
  }
};

// A notification on the desktop, until it ends.
struct WebViewNotifications::Shown {
  ComRef<ICoreWebView2Notification> notification;
  // The notifier's number for it and the key in m_shown. 0 means not shown, and no entry is stored
  // under it.
  DesktopNotifier::Id id = 0;
  // Empty until the page's close event is subscribed, when that subscription failed, and again
  // once forget() has removed it.
  std::optional<EventRegistrationToken> close_requested;
};

// The limits get a delay function that reads `events` by reference when it is called, so `events`
// must outlive them. They are built from m_label, since `label` has been moved from by then;
// m_label must stay declared ahead of m_limits in the class, as members are initialised in
// declaration order.
WebViewNotifications::WebViewNotifications(const WebViewEvents& events, std::string label,
                                           const WebViewSetup& setup,
                                           std::unique_ptr<DesktopNotifier> notifier)
    : m_events(events),
      m_label(std::move(label)),
      m_allowed(setup.notifications_allowed.begin(), setup.notifications_allowed.end()),
      m_denied(setup.notifications_denied.begin(), setup.notifications_denied.end()),
      m_notifier(std::move(notifier)),
      m_limits(m_label, [&events](std::chrono::milliseconds delay, std::function<void()> task) {
        if (events.run_after) events.run_after(delay, std::move(task));
      }) {}

// Adds one undo step to `unsubscribe` after each web view event it subscribes. When a later
// subscription fails, the earlier steps are already in the list for the caller to run. The
// permission and notification handlers hold a bare `this`, and close() does not remove them: the
// undo steps must run before this object is destroyed.
Result<void> WebViewNotifications::subscribe(const ComRef<ICoreWebView2>& webview,
                                             std::vector<std::function<void()>>& unsubscribe) {
  const auto permission = make_com<PermissionHandler>(
      [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        on_permission_requested(args);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (const HRESULT result = webview->add_PermissionRequested(permission.get(), &token);
      FAILED(result))
    return make_error(subscribe_error("PermissionRequested", result));
  // The lambda copies the token, so the same variable can be filled again by the next
  // subscriptions.
  unsubscribe.push_back([webview, token] { webview->remove_PermissionRequested(token); });

  // A frame's request is raised on the frame first; taken there, the web
  // view's own event does not hear it. Descendant frames ask through the
  // frame the top-level document holds.
  if (const auto webview4 = webview.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    // The handlers put on frames have no undo step in `unsubscribe`, so they can outlast this
    // object. They carry a weak pointer to m_life and test it before touching `this`.
    const auto created = make_com<FrameCreatedHandler>(
        [this, life = std::weak_ptr<int>(m_life)](ICoreWebView2*,
                                                  ICoreWebView2FrameCreatedEventArgs* args) {
          ComRef<ICoreWebView2Frame> frame;
          if (FAILED(args->get_Frame(frame.put())) || !frame) return S_OK;
          const auto frame3 = frame.query<ICoreWebView2Frame3>(IID_ICoreWebView2Frame3);
          if (!frame3) return S_OK;
          // Held by the frame alone: it goes with the frame.
          const auto handler = make_com<FramePermissionHandler>(
              [this, life](ICoreWebView2Frame*, ICoreWebView2PermissionRequestedEventArgs2* args) {
                // After close() the request is still denied and marked handled, using nothing but
                // the event's own arguments.
                if (life.expired()) {
                  args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                  args->put_Handled(TRUE);
                  return S_OK;
                }
                on_frame_permission_requested(args);
                return S_OK;
              });
          EventRegistrationToken frame_token{};
          frame3->add_PermissionRequested(handler.get(), &frame_token);
          return S_OK;
        });
    if (const HRESULT result = webview4->add_FrameCreated(created.get(), &token); FAILED(result))
      return make_error(subscribe_error("FrameCreated", result));
    unsubscribe.push_back([webview4, token] { webview4->remove_FrameCreated(token); });
  }

  // A runtime without this interface is no error: subscribe() succeeds, and on_notification() is
  // then never called by the engine.
  if (const auto webview24 = webview.query<ICoreWebView2_24>(IID_ICoreWebView2_24)) {
    const auto received = make_com<NotificationHandler>(
        [this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) {
          on_notification(args);
          return S_OK;
        });
    if (const HRESULT result = webview24->add_NotificationReceived(received.get(), &token);
        FAILED(result))
      return make_error(subscribe_error("NotificationReceived", result));
    unsubscribe.push_back([webview24, token] { webview24->remove_NotificationReceived(token); });
  }
  return {};
}

// Ends what is still open: requests waiting for an answer are denied, which completes their
// deferrals, and the close handlers come off the notifications. A second call finds the lists
// empty and does nothing.
void WebViewNotifications::close() {
  // Goes first, so that a callback set off by the steps below, for instance while the notifier is
  // destroyed, finds the object expired and leaves its members alone.
  m_life.reset();
  // Taking the list out of the member before walking it keeps the loop valid even if an answer
  // leads back into this object.
  for (const auto& waiting : std::exchange(m_waiting, {})) waiting->answer(false);
  for (const auto& [id, shown] : std::exchange(m_shown, {}))
    if (shown->close_requested) shown->notification->remove_CloseRequested(*shown->close_requested);
  m_notifier.reset();
}

void WebViewNotifications::on_permission_requested(
    ICoreWebView2PermissionRequestedEventArgs* args) {
  auto kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  // A kind that cannot be read counts as unknown, so the request ends in the refusal below.
  if (FAILED(args->get_PermissionKind(&kind)))
    kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  // Done ahead of the branches, so it holds for an immediate answer as well as for one given later
  // under the deferral.
  keep_out_of_profile(args);
  if (kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) {
    if (allowed_without_asking(kind)) {
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
      return;
    }
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    std::cerr << "kestor: refused a page's request for " << kind_name(kind) << " in window `"
              << m_label << "`\n";
    return;
  }
  const auto origin =
      origin_of(narrow(read_text([&](LPWSTR* value) { return args->get_Uri(value); })));
  // Answered before, in an earlier run: as the engine on Linux, which is
  // given these answers at the start, without asking.
  if (m_allowed.contains(origin) || m_denied.contains(origin) || !m_events.on_permission_request) {
    // An origin found in both sets is allowed, since m_allowed decides. One found in neither gets
    // here when the program set no on_permission_request, and is denied.
    args->put_State(m_allowed.contains(origin) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                               : COREWEBVIEW2_PERMISSION_STATE_DENY);
    return;
  }
  auto waiting = std::make_shared<Waiting>();
  waiting->args = ComRef(args);
  if (FAILED(args->GetDeferral(waiting->deferral.put()))) waiting->deferral.reset();
  // Stored before the program is asked, because it may answer within the call: the callback's
  // erase must find the entry, or it would stay in the list until close().
  m_waiting.push_back(waiting);
  m_events.on_permission_request(PagePermission::notifications, origin,
                                 [this, life = std::weak_ptr<int>(m_life), waiting](bool allowed) {
                                   // Comes before the life check because it needs only `waiting`,
                                   // which the callback keeps alive itself. The list belongs to
                                   // this object and is touched only while that still lives.
                                   waiting->answer(allowed);
                                   if (life.expired()) return;
                                   std::erase(m_waiting, waiting);
                                 });
}

// Denies whatever a frame asks for, including autoplay and several downloads, which the top-level
// document gets without asking. Neither the remembered answers nor the program are consulted.
void WebViewNotifications::on_frame_permission_requested(
    ICoreWebView2PermissionRequestedEventArgs2* args) {
  auto kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  if (FAILED(args->get_PermissionKind(&kind)))
    kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  keep_out_of_profile(args);
  args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  // Keeps the request from going on to the web view's own event, where on_permission_requested()
  // would treat it as the page's and could allow it.
  args->put_Handled(TRUE);
  std::cerr << "kestor: refused a frame's request for " << kind_name(kind) << " in window `"
            << m_label << "`\n";
}

// Takes a page's notification from the engine to the desktop: limits first, then the shortened
// text, then the notifier. Where it is not shown, the engine is told it closed, so the page does
// not wait on a notification that never appeared. `shown` is shared by m_shown and the callbacks,
// which report its end.
void WebViewNotifications::on_notification(ICoreWebView2NotificationReceivedEventArgs* args) {
  // The engine shows nothing of its own.
  args->put_Handled(TRUE);
  auto shown = std::make_shared<Shown>();
  if (FAILED(args->get_Notification(shown->notification.put())) || !shown->notification) return;
  auto& notification = shown->notification;
  if (!m_limits.admit()) {
    notification->ReportClosed();
    return;
  }
  const auto title = read_text([&](LPWSTR* value) { return notification->get_Title(value); });
  const auto body = read_text([&](LPWSTR* value) { return notification->get_Body(value); });
  // lead() trims the UTF-16 text before narrow() converts it, and passes on enough for cut() to
  // see that a text is over its limit.
  auto cut = m_limits.cut(narrow(lead(title, NotificationLimits::title_units)),
                          narrow(lead(body, NotificationLimits::body_units)));
  DesktopNotification desktop;
  desktop.title = std::move(cut.title);
  desktop.body = std::move(cut.body);
  shown->id = m_notifier ? m_notifier->show(desktop,
                                            [this, life = std::weak_ptr<int>(m_life),
                                             shown](DesktopNotifier::End end) {
                                              if (!life.expired()) ended(shown, end);
                                            })
                         : 0;
  // 0 stands both for having no notifier and for one that could not show the notification.
  if (shown->id == 0) {
    std::cerr << "kestor: a desktop notification of window `" << m_label
              << "` could not be shown\n";
    notification->ReportClosed();
    return;
  }
  // Entered before the engine is told and the close event is subscribed, as ended() ignores a
  // notification that m_shown does not hold.
  m_shown.emplace(shown->id, shown);
  notification->ReportShown();
  // The page closes it itself (notification.close()).
  const auto close_requested = make_com<CloseRequestedHandler>(
      [this, life = std::weak_ptr<int>(m_life), shown](ICoreWebView2Notification*, IUnknown*) {
        if (life.expired()) return S_OK;
        // The notifier needs the id to take the notification down. Should it report the end during
        // this call, ended() forgets the entry first, and the forget() below finds nothing left to
        // do. No ReportClosed() is needed here, as the page itself asked for the close.
        if (m_notifier) m_notifier->withdraw(shown->id);
        forget(shown);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (SUCCEEDED(notification->add_CloseRequested(close_requested.get(), &token)))
    shown->close_requested = token;
}

void WebViewNotifications::ended(const std::shared_ptr<Shown>& shown, DesktopNotifier::End end) {
  // Lets one end through for each notification: after a click or a close by the page the id is
  // gone, and a further report is dropped.
  if (!m_shown.contains(shown->id)) return;
  // Forgotten before the engine and the window hear of it, so anything they set off finds the
  // notification already ended. `shown` still keeps the engine's object alive for the reports.
  forget(shown);
  if (end == DesktopNotifier::End::clicked) {
    shown->notification->ReportClicked();
    if (m_events.on_notification_clicked) m_events.on_notification_clicked();
  } else {
    shown->notification->ReportClosed();
  }
}

// Can be called twice for the same notification: erasing a missing id does nothing, and the token
// is emptied as it is taken. Removing the handler also matters for memory, since it holds `shown`,
// which holds the notification the handler is attached to.
void WebViewNotifications::forget(const std::shared_ptr<Shown>& shown) {
  m_shown.erase(shown->id);
  if (const auto token = std::exchange(shown->close_requested, std::nullopt))
    shown->notification->remove_CloseRequested(*token);
}

}  // namespace kestor::win32
