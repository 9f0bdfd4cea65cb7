// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string_view>

#include "access/new_window.hpp"

namespace kestor::access {

// Decides what becomes of a page's request for a new window, from the
// top-level document or from any frame, so that no such request is lost
// and none opens anything the program cannot stand behind:
//
//   1. an http, https, mailto or tel address that the opener's URL entries
//      allow goes to the desktop's default handler, as open_url would send
//      it, when the user asked for it: a click or the context menu. A
//      script's request without the user's action would put a browser
//      window in front of the user unasked (a pop-under), so it is refused;
//   2. a script's blank popup (no address, or about:blank), which the page
//      then writes into, as print and report windows do, opens in a
//      secondary window whose page has no grants and which closes with its
//      opener, once the backend has let it open (PopupWindowPolicy: the
//      panel's top-level document, the user's action, a few at a time). It
//      can show only what its opener writes. An engine that does not say who
//      asked is taken for a script here, since a blank window is harmless;
//      a link or the context menu asking for a blank window is refused;
//   3. a click with another button than the primary one, or with Alt or
//      Meta held, opens nothing, in frames as in the top-level document,
//      whose click script leaves such clicks alone;
//   4. everything else is refused with a reason: javascript:, data:, file:
//      and blob: addresses, addresses the entries refuse, anything that
//      does not parse.
//
// Whether the request came from a frame changes nothing: engines tell it
// only partly, and a frame of the panel is where most of its links live.
//
// Immutable after construction; decide() may run on any thread as long as
// `may_open_externally` may.
class NewWindowPolicy {
 public:
  // may_open_externally: whether an address may go to the desktop's
  // default handler (the opener's URL entries).
  explicit NewWindowPolicy(std::function<bool(std::string_view)> may_open_externally);

  NewWindowDecision decide(const NewWindowRequest& request) const;

 private:
  std::function<bool(std::string_view)> m_may_open_externally;
};

}  // namespace kestor::access
