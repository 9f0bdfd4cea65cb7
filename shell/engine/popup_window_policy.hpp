// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/navigation.hpp"
#include "access/new_window.hpp"
#include "base/rate_limiter.hpp"

// A secondary window for a script's blank popup (the open_popup verdict of
// the new-window policy): the page its opener writes into, as print and
// report windows are made. What a backend decides alike for every such
// window, whatever its engine. Pure; any thread.
namespace kestor {

class PopupWindowPolicy {
 public:
  // In device-independent pixels.
  struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
  };

  // A page that names no size gets the default; one that does gets at least
  // the minimum and at most the work area of the opener's monitor. In the
  // window's device-independent pixels (the page's CSS pixels).
  static constexpr std::uint32_t default_width = 800;
  static constexpr std::uint32_t default_height = 600;
  static constexpr std::uint32_t min_width = 200;
  static constexpr std::uint32_t min_height = 150;
  // The title while the page has none.
  static constexpr std::string_view default_title = "Kestor";
  // Why a load of another document into a popup is refused.
  static constexpr std::string_view refusal = "a popup shows only what its opener writes into it";

  // The label of the run's `number`th popup (from 1): "popup-1", ... Never
  // `main`, so the permission table grants its page nothing.
  static std::string label(int number);

  // The popup's client size for the size the page asked (either side may
  // be missing) within `work_area` (DIPs; a side of 0 sets no bound).
  static Size size(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                   Size work_area);

  enum class Verdict {
    allow,       // the popup's own blank document
    policy,      // a frame's: the navigation policy decides, as for any window
    new_window,  // a link clicked in the popup: a request for a new window
    refuse,      // another document in place of what the opener wrote
  };
  // A popup shows what its opener writes into its blank document, and
  // nothing else: another top-level load is refused, and a link the user
  // clicks there asks for a new window instead (the new-window policy then
  // decides, as for a link with a target). Frames inside it go through the
  // navigation policy like those of any window.
  static Verdict navigation(const Navigation& navigation);
  // The request for a new window that a link clicked in a popup makes.
  static NewWindowRequest link_request(const Navigation& navigation);

  // Which popups may open at all, once the program has said open_popup:
  // only for the panel's own top-level document, or for a popup it opened,
  // while handling a user action, and a few at a time. A popup asked by a
  // frame, by a page without the user, by a popup's popup, or past the cap
  // is refused.
  //
  // Open at once per main window, its popups' popups included: a report, a
  // print preview and one more. A page cannot bury the desktop in windows.
  static constexpr int max_open = 3;
  // The main window's document opens popups at depth 1; theirs open at
  // depth 2, and those open none.
  static constexpr int max_depth = 2;

  enum class Asker {
    top,      // the asking window's top-level document
    frame,    // a frame inside it
    unknown,  // the engine does not say; the backend checks the popup's
              // content before it shows it (content_refusal)
  };
  struct Ask {
    Asker asker = Asker::unknown;
    // The asking window's top-level document is on the panel's origin, as
    // far as the backend knows before the popup exists (a popup's blank
    // document has its opener's).
    bool on_panel = false;
    // The engine says the page is handling a user action, and no popup has
    // been opened for that action yet (one popup per click or key).
    bool user_action = false;
    int depth = 0;  // of the asking window: 0 for the main window
    int open = 0;   // popups of the main window open now
  };
  // Who asks, for a user action that landed on the element of the asking
  // window's top-level document named `local_name` ("button", "iframe"):
  // what a frame shows takes the clicks and keys that land on its element.
  static Asker asker_of_element(std::string_view local_name);
  // Why the popup is refused; nothing when it may open.
  static std::optional<std::string_view> admission_refusal(const Ask& ask);
  // Why a popup whose blank document turned out to be of `content_origin`
  // ("https://host[:port]", as a page's window.origin reads) may not show,
  // for a main window on the panel at `panel_url`; nothing when it may.
  static std::optional<std::string_view> content_refusal(std::string_view content_origin,
                                                         std::string_view panel_url);

  // The origin of an address as a page's window.origin reads it: scheme and
  // host in lower case, the port unless it is the scheme's default. Empty
  // for an address that has none.
  static std::string origin_of(std::string_view url);
  // The popup window's title: its page's title (the default while it has
  // none), led by the site its content comes from when that is not the
  // panel's, so that no other site's page passes for the program's own.
  static std::string title(std::string_view page_title, std::string_view content_origin,
                           std::string_view panel_url);
};

// A main window and the popups opened from it, on one backend: how many are
// open and which user actions have been spent on a popup. UI thread.
class PopupFamily {
 public:
  // A real click or key press reached one of the family's windows: its
  // number. Who it went to is not known yet.
  std::uint64_t user_action() {
    m_asker = PopupWindowPolicy::Asker::unknown;
    return ++m_actions;
  }
  // The user action numbered `action` went to `asker`; an older one's
  // answer changes nothing.
  void action_went_to(std::uint64_t action, PopupWindowPolicy::Asker asker) {
    if (action == m_actions) m_asker = asker;
  }
  // Who the latest user action went to, as far as known.
  PopupWindowPolicy::Asker action_asker() const { return m_asker; }
  // Whether a user action has come since the last popup opened.
  bool has_user_action() const { return m_actions != m_spent; }
  // A popup opened: it takes the current user action and counts as open
  // until closed().
  void opened() {
    m_spent = m_actions;
    ++m_open;
  }
  void closed() {
    if (m_open > 0) --m_open;
  }
  int open() const { return m_open; }

 private:
  std::uint64_t m_actions = 0;
  std::uint64_t m_spent = 0;
  PopupWindowPolicy::Asker m_asker = PopupWindowPolicy::Asker::unknown;
  int m_open = 0;
};

// The line on standard error for a refused popup, at most one a second: a
// flood of requests gets one line, and the next says how many were held
// back. Returns the line to write, or nothing when it is held back.
// Not thread-safe; UI thread.
class PopupRefusals {
 public:
  std::optional<std::string> note(std::string_view window_label, std::string_view reason,
                                  RateLimiter::Clock::time_point now = RateLimiter::Clock::now());
  // Whether refusals are held back that no line has told of yet: the
  // backend then calls flush() a second later.
  bool pending() const { return m_limiter.pending(); }
  // The line for the refusals held back, once their second is over.
  std::optional<std::string> flush(RateLimiter::Clock::time_point now = RateLimiter::Clock::now());

 private:
  RateLimiter m_limiter{std::chrono::seconds(1)};
};

}  // namespace kestor
