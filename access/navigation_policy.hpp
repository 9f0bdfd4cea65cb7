// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "access/navigation.hpp"
#include "access/origin.hpp"

namespace kestor::access {

struct NavigationDecision {
  NavigationVerdict verdict = NavigationVerdict::allow;
  std::string reason;  // why it was refused, for the log; empty when allowed
};

// Decides whether the main window may make a navigation, so that no frame of
// another site can replace the panel and nothing leaves the window showing a
// page it cannot show.
//
// While the frame is unknown (the engine's first question), only the scheme
// counts: http, https and blob load; about, data and javascript load too,
// since frames use them. Every other scheme is refused, except that with a
// user gesture an address the opener's URL entries allow goes to the
// default handler instead (a mail or telephone link).
//
// For the top-level document:
//   1. only http, https and blob addresses are shown;
//   2. back, forward, reload and the shell's own loads go on, and so does a
//      load whose initiator is not told yet (it is asked about again);
//   3. a navigation whose initiator the engine names goes on only when that
//      initiator is on the panel's origin or on the shown page's origin: the
//      top document, or a frame that could script it anyway;
//   4. one with no known initiator goes on only to the panel's origin. The
//      engine does not say which document started a navigation, only the
//      referrer it sends, which a document can drop but never forge; so an
//      anonymous navigation could be a frame's, and only a way back to the
//      panel is safe to take from it.
//
// Immutable after construction; decide() may run on any thread as long as
// `may_open_externally` may.
class NavigationPolicy {
 public:
  // panel: the panel's origin test; may_open_externally: whether an address
  // may go to the desktop's default handler (the opener's URL entries).
  NavigationPolicy(OriginTest panel, std::function<bool(std::string_view)> may_open_externally);

  NavigationDecision decide(const Navigation& navigation) const;

  // Whether `url` is on the panel's origin.
  bool on_panel(std::string_view url) const;

 private:
  NavigationDecision decide_top(const Navigation& navigation, std::string_view scheme) const;

  OriginTest m_panel;
  std::function<bool(std::string_view)> m_may_open_externally;
};

}  // namespace kestor::access
