// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/navigation.hpp"
#include "access/new_window.hpp"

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
};

}  // namespace kestor
