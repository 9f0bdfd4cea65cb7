# SPDX-License-Identifier: MIT
"""End-to-end cases for where the main window may go: real clicks on the test panel, a frame
of another site that tries to replace it, addresses the window cannot show, and the bar shown
while the window is on another site.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.
"""

import time

from harness import LaidOutPage, accessible_nodes, case_registry, check, poll
from panel_server import OTHER_HOST, PANEL_HOST

PANEL_URL = f"https://{PANEL_HOST}/panel"
AWAY_URL = f"https://{OTHER_HOST}/navigation/away.html"
BACK_LABEL = "Back to the panel"
REFUSAL = "kestor: refused a navigation"
# How long a case waits to be sure that something did not happen.
QUIET = 2.0

CASES, case = case_registry("navigation.")


class NavigationPage(LaidOutPage):
    """The main window showing panel/navigation/panel.html."""

    def __init__(self, s):
        super().__init__(s, "navigation/panel.html")

    def expect_panel_alive(self, pings):
        """The panel is still shown and answers a real click."""
        self.click("ping")
        reports = self.s.server.wait_reports("ping", count=pings, timeout=15)
        check(reports[-1]["href"] == PANEL_URL, f"the ping came from {reports[-1]['href']}")

    def refusals(self):
        return [line for line in self.run.stderr().splitlines() if line.startswith(REFUSAL)]


def bar_buttons(pid):
    nodes = accessible_nodes(pid)
    return [n for n in nodes if n["role"] == "push button" and n["name"] == BACK_LABEL], nodes


@case("frame_cannot_replace_panel")
def frame_cannot_replace_panel(s):
    page = NavigationPage(s)
    page.click("frame")
    s.server.wait_reports("frame-click", timeout=15)
    poll(page.refusals, 15, "the refusal on standard error")
    time.sleep(QUIET)
    check(not [r for r in s.server.reports if r["kind"] == "phish"], "the other site's page ran")
    refusals = page.refusals()
    check(len(refusals) == 1 and "/navigation/phish.html" in refusals[0],
          f"expected one refusal of the other site's page: {refusals}")
    page.expect_panel_alive(1)


@case("unshowable_addresses_refused")
def unshowable_addresses_refused(s):
    s.server.panel_page = "navigation/script.html"
    run = s.launch()
    s.main_window(run)
    stayed = s.server.wait_reports("stayed", count=3, timeout=30)
    check([r["target"] for r in stayed] == ["about:blank", "smb://x/y", "ftp://x/y"],
          f"the panel did not stay through every address: {stayed}")
    check(all(r["href"] == PANEL_URL for r in stayed), f"the panel's address changed: {stayed}")
    refusals = [line for line in run.stderr().splitlines() if line.startswith(REFUSAL)]
    for target, line in zip(("about:blank", "smb://x/y", "ftp://x/y"), refusals):
        check(f" to {target}: " in line, f"the refusal of {target} reads {line!r}")
    check(len(refusals) == 3, f"expected three refusals: {refusals}")
    check(not s.opened(), f"the default handler was asked to open {s.opened()}")


@case("mail_goes_to_default_handler")
def mail_goes_to_default_handler(s):
    page = NavigationPage(s)
    page.click("mail")
    poll(s.opened, 15, "the default handler to be asked")
    time.sleep(QUIET)
    expected = ["mailto:someone@example.test?subject=From%20the%20panel"]
    check(s.opened() == expected, f"the default handler opened {s.opened()}, expected {expected}")
    check(not page.refusals(), f"refusals: {page.refusals()}")
    page.expect_panel_alive(1)


@case("other_site_shows_bar")
def other_site_shows_bar(s):
    page = NavigationPage(s)
    check(not bar_buttons(page.run.pid)[0], "the bar is shown on the panel")
    page.click("away")
    away = s.server.wait_reports("away", timeout=15)[0]
    check(away["href"] == AWAY_URL, f"the link led to {away['href']}")
    check(page.window.title() == "Kestor", f"the window is titled {page.window.title()!r}")

    buttons, nodes = poll(lambda: (lambda b: b if b[0] else None)(bar_buttons(page.run.pid)), 30,
                          "the bar's button in the accessibility tree")
    check(len(buttons) == 1, f"expected one {BACK_LABEL!r} button: {buttons}")
    texts = [n["text"] for n in nodes if n["role"] == "label" and n["text"]]
    check(AWAY_URL in texts, f"the bar does not show {AWAY_URL}: labels {texts}")
    check(not page.refusals(), f"refusals: {page.refusals()}")

    # A real click on the button, where the accessibility tree says it is.
    x, y, width, height = buttons[0]["extents"]
    s.screen.xdotool("mousemove", "--sync", x + width // 2, y + height // 2, "click", 1)
    layout = s.server.wait_reports("layout", count=2, timeout=15)[-1]
    check(layout["href"] == PANEL_URL, f"the button led to {layout['href']}")
    poll(lambda: not bar_buttons(page.run.pid)[0], 15, "the bar to go away")
    check(not page.refusals(), f"refusals: {page.refusals()}")
