// SPDX-License-Identifier: MIT
#include "shell/engine/popup_window_policy.hpp"

#include <algorithm>

#include <boost/url/parse.hpp>

namespace kestor {
namespace {

// Decides how a script's popup is sized, what may load in it, whether it may open and how it is
// titled, and words the log lines for refusals. Admission has two steps: admission_refusal()
// judges what is known before the popup exists, and content_refusal() compares the origin of its
// document with the panel's. That check and title() both rely on origin_of() to bring the panel's
// address to the form a page reports. The policy functions keep no state; PopupRefusals keeps its
// rate limiter between calls.
std::uint32_t side(std::optional<std::uint32_t> asked, std::uint32_t fallback,
                   std::uint32_t minimum, std::uint32_t bound) {
  // A missing size and a size of 0 both take the fallback. With a minimum of 200 and a bound of
  // 1920, 50 becomes 200 and 5000 becomes 1920, while a bound of 150 turns both into 150.
  std::uint32_t value = asked && *asked > 0 ? std::max(*asked, minimum) : fallback;
  // A screen smaller than the minimum still gets a window that fits.
  if (bound > 0) value = std::min(value, bound);
  return value;
}

// A fragment or query still names the blank document, but a longer word such as "about:blankx"
// does not.
bool is_blank(std::string_view url) {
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
  // Comes before the blank test, so a blank load inside a frame also goes to the navigation
  // policy.
  if (navigation.frame != Navigation::Frame::top) return Verdict::policy;
  // Needs no user gesture, unlike the new window below.
  if (is_blank(navigation.target)) return Verdict::allow;
  return navigation.user_gesture ? Verdict::new_window : Verdict::refuse;
}

NewWindowRequest PopupWindowPolicy::link_request(const Navigation& navigation) {
  NewWindowRequest request;
  request.target = navigation.target;
  request.source = NewWindowRequest::Source::link;
  request.user_gesture = navigation.user_gesture;
  return request;
}

// The names are matched exactly, in lower case. An empty name means that the element is not known,
// and any other name belongs to the top-level document itself.
PopupWindowPolicy::Asker PopupWindowPolicy::asker_of_element(std::string_view local_name) {
  for (const std::string_view frame : {"iframe", "frame", "object", "embed", "fencedframe"})
    if (local_name == frame) return Asker::frame;
  return local_name.empty() ? Asker::unknown : Asker::top;
}

// The first test that fails supplies the reason, so the order decides what is reported. An unknown
// asker passes here and is left to content_refusal(). Depths 0 and 1 may open a popup and depth 2
// may not; with three open, a fourth is refused.
std::optional<std::string_view> PopupWindowPolicy::admission_refusal(const Ask& ask) {
  if (ask.asker == Asker::frame) return "a popup opens only for the panel's top-level document";
  if (!ask.on_panel) return "a popup opens only for the panel's own pages";
  if (ask.depth >= max_depth) return "a popup's popup opens no further popups";
  if (!ask.user_action) return "a popup opens only on the user's click or key, one per action";
  if (ask.open >= max_open) return "this window has as many popups open as it may";
  return std::nullopt;
}

std::optional<std::string_view> PopupWindowPolicy::content_refusal(std::string_view content_origin,
                                                                   std::string_view panel_url) {
  const auto panel = origin_of(panel_url);
  // An empty panel origin refuses everything; otherwise an empty content origin would equal it and
  // pass. The comparison is exact, so `content_origin` must already be in the form origin_of()
  // gives.
  if (panel.empty() || content_origin != panel)
    return "a popup opens only for the panel's top-level document";
  return std::nullopt;
}

std::string PopupWindowPolicy::origin_of(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return {};
  std::string origin = std::string(parsed->scheme()) + "://" + std::string(parsed->host());
  for (auto& c : origin)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto scheme = parsed->scheme_id();
  const auto port = parsed->port();
  const bool default_port = port.empty() ||
                            (scheme == boost::urls::scheme::https && port == "443") ||
                            (scheme == boost::urls::scheme::http && port == "80");
  if (!default_port) {
    origin += ':';
    origin.append(port.data(), port.size());
  }
  return origin;
}

std::string PopupWindowPolicy::title(std::string_view page_title, std::string_view content_origin,
                                     std::string_view panel_url) {
  std::string shown(page_title.empty() ? default_title : page_title);
  if (content_origin == origin_of(panel_url)) return shown;
  // The site as the address bar of a browser would lead with it.
  std::string_view site = content_origin;
  if (const auto scheme_end = site.find("://"); scheme_end != std::string_view::npos)
    site.remove_prefix(scheme_end + 3);
  // "null" is how browsers write an opaque origin, which names no site to show.
  if (site.empty() || content_origin == "null") site = "an unknown site";
  return std::string(site) + " \u2014 " + shown;
}

std::optional<std::string> PopupRefusals::note(std::string_view window_label,
                                               std::string_view reason,
                                               RateLimiter::Clock::time_point now) {
  const auto held = m_limiter.note(now);
  if (!held) return std::nullopt;
  std::string line = "kestor: refused a popup asked by window " + std::string(window_label) + ": " +
                     std::string(reason);
  // The count leaves out the refusal this line reports: with 4 held back it ends in "(4 more
  // refused before this one)".
  if (*held > 0) line += " (" + std::to_string(*held) + " more refused before this one)";
  return line + "\n";
}

// Reports a count without window or reason, since the limiter hands back only a number.
std::optional<std::string> PopupRefusals::flush(RateLimiter::Clock::time_point now) {
  const auto held = m_limiter.flush(now);
  if (!held) return std::nullopt;
  return "kestor: refused " + std::to_string(*held) +
         (*held == 1 ? " more popup\n" : " more popups\n");
}

}  // namespace kestor
