// SPDX-License-Identifier: MIT
#include "access/new_window_policy.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kestor::access {
namespace {

using Source = NewWindowRequest::Source;
using enum NewWindowVerdict;

NewWindowPolicy make_policy() {
  // Stands in for the opener's default URL entries, less one host they
  // refuse.
  return NewWindowPolicy([](std::string_view url) {
    if (url.starts_with("https://refused.example.test/")) return false;
    return url.starts_with("mailto:") || url.starts_with("tel:") || url.starts_with("http://") ||
           url.starts_with("https://");
  });
}

// Plain pointers, enums and a bool keep this a literal type, which lets the table be `constexpr`.
// Whether a frame asks is not a field, because the test runs each row both ways.
struct NewWindowCase {
  const char* what;
  const char* target;
  // The same target can end differently by source: `about:blank` is expected to open a popup for a
  // script or an unknown source, but is refused for a link or a context menu entry.
  Source source;
  bool gesture;
  NewWindowVerdict verdict;
};

// Every kind of request, each asked by the top-level document and by a
// frame: the verdict is the same for both.
constexpr NewWindowCase new_window_cases[] = {
    // Links: a named target, `_blank`, a Ctrl or Shift click.
    {"a link to a web page", "https://example.test/help", Source::link, true, open_externally},
    {"a link to a plain web page", "http://example.test/", Source::link, true, open_externally},
    {"a mail link", "mailto:someone@example.test", Source::link, true, open_externally},
    {"a telephone link", "tel:+1-555-0100", Source::link, true, open_externally},
    {"a link the page clicks itself", "https://example.test/help", Source::link, false, refuse},
    {"a link the entries refuse", "https://refused.example.test/x", Source::link, true, refuse},
    {"a script link", "javascript:alert(1)", Source::link, true, refuse},
    {"a data link", "data:text/html,<p>x", Source::link, true, refuse},
    {"a file link", "file:///etc/passwd", Source::link, true, refuse},
    {"a blob link", "blob:https://panel.kestor.test/1b2c", Source::link, true, refuse},
    {"a link to an unknown scheme", "smb://host/share", Source::link, true, refuse},
    {"a link to a blank window", "about:blank", Source::link, true, refuse},
    {"a link that does not parse", "no scheme here", Source::link, true, refuse},
    {"a web link that does not parse", "https://exa mple.test/", Source::link, true, refuse},
    // window.open.
    {"a script's blank popup", "", Source::script, true, open_popup},
    {"a script's about:blank popup", "about:blank", Source::script, true, open_popup},
    {"a script's blank popup without a click", "", Source::script, false, open_popup},
    {"a script's web page on a click", "https://example.test/", Source::script, true,
     open_externally},
    {"a script's pop-under", "https://example.test/", Source::script, false, refuse},
    {"a script's mail without a click", "mailto:someone@example.test", Source::script, false,
     refuse},
    {"a script's script address", "javascript:void 0", Source::script, true, refuse},
    {"a script's data page", "data:text/html,x", Source::script, true, refuse},
    {"a script's blob", "blob:https://panel.kestor.test/1b2c", Source::script, true, refuse},
    {"a script's other about page", "about:srcdoc", Source::script, true, refuse},
    // The context menu's entries for links and frames.
    {"open a web link in a new window", "https://example.test/", Source::context_menu, true,
     open_externally},
    {"open a frame's data page in a new window", "data:text/html,x", Source::context_menu, true,
     refuse},
    {"open a blank frame in a new window", "about:blank", Source::context_menu, true, refuse},
    // An engine that does not say who asked.
    {"an unknown request for a web page", "https://example.test/", Source::unknown, true,
     open_externally},
    {"an unknown request without a click", "https://example.test/", Source::unknown, false, refuse},
    {"an unknown blank request", "about:blank", Source::unknown, false, open_popup},
    {"an unknown file request", "file:///tmp/x", Source::unknown, true, refuse},
};

// Asks for each row twice, changing only `from_frame`, and expects one verdict for both. A rule
// that treats frames differently would need a second verdict in the row.
TEST(NewWindowPolicy, DecidesEveryRequestTheSameFromTopDocumentAndFrame) {
  const auto policy = make_policy();
  for (const auto& c : new_window_cases) {
    for (const bool from_frame : {false, true}) {
      // Built anew on each pass, so nothing carries over from the row before. `other_click` is not
      // set here and keeps its default; the next test covers it.
      NewWindowRequest request;
      request.target = c.target;
      request.source = c.source;
      request.user_gesture = c.gesture;
      request.from_frame = from_frame;
      // The same name is used for scripts and context menu entries as for links, so no expected
      // verdict in the table depends on it.
      request.frame_name = "_blank";
      const auto decision = policy.decide(request);
      // There is no scoped trace here, so the row's name and the asking side are streamed into the
      // message. Without them a failure would not tell which of the two passes broke.
      EXPECT_EQ(decision.verdict, c.verdict)
          << c.what << (from_frame ? " (from a frame)" : " (from the top document)");
      // A refusal says why; the other verdicts need no reason.
      EXPECT_EQ(decision.reason.empty(), c.verdict != refuse) << c.what << ": " << decision.reason;
    }
  }
}

TEST(NewWindowPolicy, RefusesOtherClicksFromTopDocumentAndFrame) {
  const auto policy = make_policy();
  for (const bool from_frame : {false, true}) {
    NewWindowRequest request;
    request.target = "https://example.test/";
    request.source = Source::link;
    request.user_gesture = true;
    request.from_frame = from_frame;
    // The baseline: this very request opens externally until `other_click` is set. If it did not,
    // the refusal below would prove nothing, so a failure here ends the test.
    ASSERT_EQ(policy.decide(request).verdict, open_externally);
    request.other_click = true;
    const auto decision = policy.decide(request);
    EXPECT_EQ(decision.verdict, refuse);
    // The full text is compared, so rewording the reason in the policy means changing it here as
    // well.
    EXPECT_EQ(decision.reason,
              "a click with another button, or with Alt or Meta held, opens no window");
  }
}

// External addresses need the entries, while a script's blank popup does not: with no callable
// given, the web link is refused and the popup still opens.
TEST(NewWindowPolicy, RefusesEverythingExternalWithoutEntries) {
  const NewWindowPolicy policy({});
  NewWindowRequest request;
  request.target = "https://example.test/";
  request.source = Source::link;
  request.user_gesture = true;
  EXPECT_EQ(policy.decide(request).verdict, refuse);
  // Reuses the request, so the gesture stays true and only the target and the source change.
  request.target = "about:blank";
  request.source = Source::script;
  EXPECT_EQ(policy.decide(request).verdict, open_popup);
}

// The target is written `JavaScript:` but the reason names `javascript:`, so the scheme must be
// put in lower case before it goes into the text.
TEST(NewWindowPolicy, NamesTheRefusedScheme) {
  NewWindowRequest request;
  request.target = "JavaScript:void 0";
  request.source = Source::link;
  request.user_gesture = true;
  // Policy and decision are both temporaries. They last until the end of this statement, which is
  // long enough for the comparison.
  EXPECT_EQ(make_policy().decide(request).reason, "no window is opened for javascript: addresses");
}

}  // namespace
}  // namespace kestor::access
