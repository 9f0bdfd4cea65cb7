# SPDX-License-Identifier: MIT
"""End-to-end cases for pages' requests for new windows, from the top-level document and from a
frame: named targets, `_blank`, Ctrl and Shift clicks, window.open() and addresses no window
is opened for.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry. Clicks are real
pointer clicks on the test display (xdotool). The page (panel/newwin/panel.html) holds a frame of
the panel's own site, as the panels whose pages live in frames do.
"""

import re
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



# A refusal's line, and the line that counts those held back after it.
POPUP_REFUSAL = re.compile(r"kestor: refused (a popup asked by window |\d+ more popups?$)")
# The most popups a main window has open at once.
MAX_POPUPS = 3


class PopupPage(LaidOutPage):
    """The main window showing panel/newwin/popups.html: its buttons open report windows (each
    with a "next" button that opens one more from the popup), and it holds a frame of
    other.kestor.test that asks for windows when it loads and when it is clicked. Both the page
    and the frame ask for windows without the user's action as they load."""

    def __init__(self, s):
        super().__init__(s, "newwin/popups.html")
        self.flood = s.server.wait_reports("flood")[-1]
        self.frame_load = s.server.wait_reports("frame-opened")[-1]
        # The refusals' lines are one a second: once the flood's are out and their second is
        # over, the next refusal gets a line of its own.
        poll(lambda: any("more popups" in line for line in self.refusals()), 15,
             "the line counting the flood's refusals")
        time.sleep(1.1)

    def refusals(self):
        return [line for line in self.run.stderr().splitlines() if POPUP_REFUSAL.match(line)]

    def popups(self):
        return [w for w in self.s.screen.windows(pid=self.run.pid) if w.id != self.window.id]

    def open_report(self, button, count):
        """Clicks one of the page's buttons; returns what the page was told (the count'th)."""
        # From elsewhere: a pointer already on the spot would keep xdotool's --sync waiting.
        self.s.screen.xdotool("mousemove", "--sync", 1, 1)
        self.click(button)
        return self.s.server.wait_reports("popup-opened", count=count, timeout=15)[-1]

    def expect_popups(self, count, what):
        if count:
            poll(lambda: len(self.popups()) >= count, 15, f"{count} popups ({what})")
        time.sleep(QUIET)
        titles = [w.title() for w in self.popups()]
        check(len(titles) == count, f"{what}: {len(titles)} popups open, not {count}: {titles}")
        return titles


@case("popup_needs_user_action")
def popup_needs_user_action(s):
    page = PopupPage(s)
    # 200 requests as the page loads, 20 from its frame: none opens, and they get two lines
    # between them, not one each: the first, and one that counts the others.
    check(page.flood["got"] == 0, f"the page got {page.flood['got']} windows without a click")
    page.expect_popups(0, "after the page's flood")
    refusals = page.refusals()
    check(len(refusals) == 2 and refusals[1] == "kestor: refused 219 more popups",
          f"the flood was told as {refusals}")
    # A click opens one.
    check(page.open_report("popup", 1)["opened"], "a click opened no popup")
    check(page.expect_popups(1, "after a click") == ["Kestor test report 1"], "not the report")
    # One click is one action: the page's second call in the same click is refused.
    page.open_report("twice", 3)
    told = [r["data"]["opened"] for r in s.server.reports if r["kind"] == "popup-opened"]
    check(told == [True, True, False], f"window.open() returned {told}")
    page.expect_popups(2, "after one click asking for two")
    check(len(page.refusals()) == 3 and "one per action" in page.refusals()[2],
          f"the second call's refusal was told as {page.refusals()[2:]}")
    check(not s.opened(), f"the default handler was asked to open {s.opened()}")


@case("popup_refused_to_frame")
def popup_refused_to_frame(s):
    page = PopupPage(s)
    check(page.frame_load["got"] == 0, f"the frame got {page.frame_load['got']} windows")
    # A real click inside the other site's frame: it has the user's action, and still no window.
    page.click("frame")
    clicked = s.server.wait_reports("frame-opened", count=2, timeout=15)[-1]
    check(clicked == {"how": "click", "got": 0}, f"the clicked frame got {clicked}")
    page.expect_popups(0, "after a click in the frame")
    check(any("only for the panel's top-level document" in line for line in page.refusals()),
          f"no line told of the frame's refusal: {page.refusals()}")


@case("popup_cap")
def popup_cap(s):
    page = PopupPage(s)
    for count in range(1, MAX_POPUPS + 2):
        told = page.open_report("popup", count)
        check(told["opened"] == (count <= MAX_POPUPS), f"click {count}: window.open() said {told}")
    page.expect_popups(MAX_POPUPS, "at the cap")
    # One closed, one more may open.
    page.popups()[0].request_close()
    poll(lambda: len(page.popups()) == MAX_POPUPS - 1, 15, "a popup to close")
    check(page.open_report("popup", MAX_POPUPS + 2)["opened"], "no popup opened below the cap")
    page.expect_popups(MAX_POPUPS, "after one closed and one opened")


@case("popup_chain")
def popup_chain(s):
    page = PopupPage(s)
    page.open_report("popup", 1)
    shown = s.server.wait_reports("popup-shown", timeout=15)[-1]

    def click_next(title, point):
        popup = s.screen.wait_window(timeout=15, pid=page.run.pid, title=title)
        time.sleep(0.3)
        x, y, _, _ = popup.geometry()
        s.screen.xdotool("mousemove", "--sync", 1, 1)  # each popup opens over the last
        s.screen.xdotool("mousemove", "--sync", x + point[0], y + point[1], "click", 1)

    # The panel's popup may open one of its own, with a click.
    click_next("Kestor test report 1", shown["point"])
    told = s.server.wait_reports("popup-opened", count=2, timeout=15)[-1]
    check(told == {"from": "1", "opened": True}, f"the panel's popup was told {told}")
    shown = s.server.wait_reports("popup-shown", count=2, timeout=15)[-1]
    # That one's popup may not, clicked as it is.
    click_next("Kestor test report of 1", shown["point"])
    told = s.server.wait_reports("popup-opened", count=3, timeout=15)[-1]
    check(told["opened"] is False, f"the popup's popup was told {told}")
    page.expect_popups(2, "after the chain")
    check(any("a popup's popup opens no further popups" in line for line in page.refusals()),
          f"no line told of the chain: {page.refusals()}")


@case("popup_of_other_sites")
def popup_of_other_sites(s):
    page = PopupPage(s)
    page.open_report("named", 1)
    page.expect_popups(1, "after the named one")
    # The other site's frame, clicked, looks for the panel's popup by its name to put a page of
    # its own there. Should it get one, the popup's title names the site; the engine does not
    # let it navigate the panel's window.
    page.click("frame")
    took = s.server.wait_reports("frame-took-over", timeout=15)[-1]
    expected = "other.kestor.test \u2014 Kestor" if took["took"] else "Kestor test report by name"
    poll(lambda: [w.title() for w in page.popups()] == [expected], 15,
         f"the popup titled {expected!r}: {[w.title() for w in page.popups()]}")
    # The main window shows the other site (a link of the panel's), which asks for a popup on
    # the user's click: not the panel's document, so nothing opens.
    time.sleep(2.5)  # past the lines of the frame's refusals, one a second
    page.click("away")
    s.server.wait_reports("site-loaded", timeout=15)
    time.sleep(0.3)
    # Away from the popup, which stands over the middle of the main window.
    x, y, _, _ = page.window.geometry()
    s.screen.xdotool("mousemove", "--sync", x + 60, y + 60, "click", 1)
    opened = s.server.wait_reports("site-opened", timeout=15)[-1]
    check(opened == {"opened": False}, f"the other site's page got a window: {opened}")
    page.expect_popups(1, "after the other site's click")
    check(any("a popup opens only for the panel's own pages" in line for line in page.refusals()),
          f"no line told of the other site's refusal: {page.refusals()}")
