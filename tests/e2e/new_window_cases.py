# SPDX-License-Identifier: MIT
"""End-to-end cases for pages' requests for new windows, from the top-level document and from a
frame: named targets, `_blank`, Ctrl and Shift clicks, window.open() and addresses no window
is opened for.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry. Clicks are real
pointer clicks on the test display (xdotool). The page (panel/newwin/panel.html) holds a frame of
the panel's own site, as the panels whose pages live in frames do.
"""

import time

from harness import LaidOutPage, case_registry, check, poll
from panel_server import PANEL_HOST

PANEL_URL = f"https://{PANEL_HOST}/panel"
REFUSAL = "kestor: refused a new window"
POPUP_TITLE = "Kestor test report"
# How long a case waits to be sure that something did not happen.
QUIET = 1.5

CASES, case = case_registry("new_window.")

# Requests that go to the default handler: (element, modifier held, address it gets).
OPENED = (
    ("top-named", None, "https://example.test/top-named"),
    ("frame-named", None, "https://example.test/frame-named"),
    ("frame-blank", None, "https://example.test/frame-blank"),
    ("frame-plain", "ctrl", "https://example.test/frame-plain"),
    ("frame-plain", "shift", "https://example.test/frame-plain"),
)
# Requests that are refused: (element, the address the refusal names).
REFUSED = (
    ("top-js", "javascript:void 0"),
    ("top-data", "data:text/html,hello"),
    ("frame-data", "data:text/html,hello"),
)


class NewWindowPage(LaidOutPage):
    """The main window showing panel/newwin/panel.html, its frame loaded."""

    def __init__(self, s):
        super().__init__(s, "newwin/panel.html")
        s.server.wait_reports("frame")

    def refusals(self):
        return [line for line in self.run.stderr().splitlines() if line.startswith(REFUSAL)]

    def expect_stayed(self):
        """Neither the panel nor its frame went anywhere: each loaded once, and nothing went
        to another host."""
        time.sleep(QUIET)
        kinds = [r["kind"] for r in self.s.server.reports]
        check(kinds.count("layout") == 1 and kinds.count("frame") == 1,
              f"the panel or its frame loaded again: {kinds}")
        hosts = {r["host"] for r in self.s.server.requests}
        check(hosts == {PANEL_HOST}, f"requests went to {hosts}")
        check(self.window.title() == "Kestor", f"the window is titled {self.window.title()!r}")


@case("links_go_to_default_handler")
def links_go_to_default_handler(s):
    page = NewWindowPage(s)
    expected = []
    for element, modifier, address in OPENED:
        page.click(element, modifier=modifier)
        expected.append(address)
        poll(lambda: len(s.opened()) >= len(expected), 15, f"the default handler to get {address}")
    time.sleep(QUIET)
    check(s.opened() == expected, f"the default handler opened {s.opened()}, expected {expected}")
    check(not page.refusals(), f"refusals: {page.refusals()}")
    page.expect_stayed()
    check(len(s.screen.windows(pid=page.run.pid)) == 1, "a second window opened")


@case("other_targets_refused")
def other_targets_refused(s):
    page = NewWindowPage(s)
    for count, (element, address) in enumerate(REFUSED, 1):
        page.click(element)
        poll(lambda: len(page.refusals()) >= count, 15, f"the refusal of {element}")
    time.sleep(QUIET)
    refusals = page.refusals()
    check(len(refusals) == len(REFUSED), f"expected {len(REFUSED)} refusals: {refusals}")
    for line, (element, address) in zip(refusals, REFUSED):
        check(f" for {address}" in line and "no window is opened for" in line,
              f"the refusal of {element} reads {line!r}")
    check(not s.opened(), f"the default handler was asked to open {s.opened()}")
    page.expect_stayed()
    check(len(s.screen.windows(pid=page.run.pid)) == 1, "a second window opened")


def open_popup(s, page, count):
    """Clicks the page's report button; returns the popup's window and what its page reported."""
    page.click("popup")
    opened = s.server.wait_reports("popup-opened", count=count, timeout=15)[-1]
    check(opened["opened"], "window.open() returned null")
    popup = s.screen.wait_window(timeout=15, pid=page.run.pid, title=POPUP_TITLE)
    greet = s.server.wait_reports("popup-greet", count=count, timeout=15)[-1]
    return popup, greet


@case("blank_popup")
def blank_popup(s):
    page = NewWindowPage(s)
    popup, greet = open_popup(s, page, 1)
    # Its own window, sized as the page asked. Its page has no bridge: a document that begins
    # blank gets none, whoever opened it (the opener's own bridge stays the opener's).
    check(popup.id != page.window.id, "the popup is the main window")
    _, _, width, height = popup.geometry()
    check((width, height) == (500, 400), f"the popup is {width}x{height}, not 500x400")
    check(not greet["bridge"] and greet["result"] == {"ok": False, "error": "no bridge"},
          f"the popup's page has a bridge: its greet call was answered {greet['result']}")
    check(not page.refusals() and not s.opened(), f"refusals {page.refusals()}, opened {s.opened()}")

    # A real click on its button: the page's window.close() closes it; the panel stays.
    x, y, _, _ = popup.geometry()
    s.screen.xdotool("mousemove", "--sync", x + greet["point"][0], y + greet["point"][1], "click", 1)
    poll(lambda: not s.screen.windows(pid=page.run.pid, title=POPUP_TITLE), 15, "the popup to close")
    check(page.run.running(), "kestor ended with the popup")
    check(s.screen.windows(pid=page.run.pid, title="Kestor"), "the main window went with the popup")

    # A popup goes with its opener, and the program ends with both.
    open_popup(s, page, 2)
    status = s.close_and_wait(page.run, page.window)
    check(status == 0, f"kestor ended with status {status}")
