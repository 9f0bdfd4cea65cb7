// SPDX-License-Identifier: MIT
#include "shell/engine/popup_window_policy.hpp"

#include <algorithm>

namespace kestor {
namespace {

// A size of 0 counts as not given. The bound is applied last and so wins over the minimum: 100
// asked with a minimum of 200 and a bound of 150 gives 150.
std::uint32_t side(std::optional<std::uint32_t> asked, std::uint32_t fallback,
                   std::uint32_t minimum, std::uint32_t bound) {
  std::uint32_t value = asked && *asked > 0 ? std::max(*asked, minimum) : fallback;
  // A screen smaller than the minimum still gets a window that fits.
  if (bound > 0) value = std::min(value, bound);
  return value;
}

bool is_blank(std::string_view url) {
  // Only a fragment or a query may follow, so an address that merely begins with the same letters,
  // like "about:blankx", is not blank.
  return url == "about:blank" || url.starts_with("about:blank#") || url.starts_with("about:blank?");
}

}  // namespace

std::string PopupWindowPolicy::label(int number) {
  return "popup-" + std::to_string(number);
}

PopupWindowPolicy::Size PopupWindowPolicy::size(std::optional<std::uint32_t> width,
                                                std::optional<std::uint32_t> height,
                                                Size work_area) {
  return {side(width, default_width, min_width, work_area.width),
          side(height, default_height, min_height, work_area.height)};
}

PopupWindowPolicy::Verdict PopupWindowPolicy::navigation(const Navigation& navigation) {
  // Frames are sorted out first, so even a blank frame is left to the navigation policy. The blank
  // test comes before the gesture test because the popup's own document needs no click to load.
  if (navigation.frame != Navigation::Frame::top) return Verdict::policy;
  if (is_blank(navigation.target)) return Verdict::allow;
  return navigation.user_gesture ? Verdict::new_window : Verdict::refuse;
}

NewWindowRequest PopupWindowPolicy::link_request(const Navigation& navigation) {
  // The gesture is passed on as it was, so the new-window policy judges the click itself; fields
  // not set here keep their defaults.
  NewWindowRequest request;
  request.target = navigation.target;
  request.source = NewWindowRequest::Source::link;
  request.user_gesture = navigation.user_gesture;
  return request;
}

}  // namespace kestor
