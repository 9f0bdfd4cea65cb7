# SPDX-License-Identifier: MIT
"""End-to-end cases for what the keys and the mouse do around the panel: reload, history,
zoom kept in the profile, the native find bar, printing and the context menu, each with
real input through xdotool; and a page that takes one of those keys itself keeps it.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.
"""

import os
import subprocess
import time

from harness import LaidOutPage, accessible_nodes, case_registry, check, poll
from panel_server import PANEL_HOST

PANEL_URL = f"https://{PANEL_HOST}/panel"
SECOND_URL = f"https://{PANEL_HOST}/keys/second.html"
# How long a case waits to be sure that something did not happen.
QUIET = 2.0

CASES, case = case_registry("keys.")


class KeysPage(LaidOutPage):
    """The main window showing panel/keys/page.html, with the keyboard focus in the page."""

    def __init__(self, s, page="keys/page.html"):
        super().__init__(s, page)
        # A click on plain text puts the focus in the page without doing anything.
        self.click(next(iter(self.points)))

    def keys(self, *keys):
        self.s.screen.xdotool("key", "--clearmodifiers", *keys)

    def panel_loads(self):
        return [r for r in self.s.server.requests if r["path"] == "/panel"]

    def wait_loads(self, count):
        return poll(lambda: (lambda l: l if len(l) >= count else None)(self.panel_loads()), 15,
                    f"{count} requests for the panel")


def own_nodes(pid):
    return accessible_nodes(pid, own_widgets_only=True)


def menu_items(pid):
    """The entries of the context menu on screen."""
    return [n["name"] for n in own_nodes(pid)
            if n["role"] in ("menu item", "check menu item") and n["showing"]]


@case("reload_keys")
def reload_keys(s):
    page = KeysPage(s)
    # (keys, whether the reload skips the cache)
    rows = [("F5", False), ("ctrl+r", False), ("shift+F5", True), ("ctrl+shift+r", True)]
    for count, (key, bypass) in enumerate(rows, start=2):
        page.keys(key)
        load = page.wait_loads(count)[-1]
        s.server.wait_reports("layout", count=count)
        headers = load["headers"]
        skipped = "no-cache" in headers.get("cache-control", "") + headers.get("pragma", "")
        check(skipped == bypass,
              f"{key}: the reload {'kept' if bypass else 'skipped'} the cache: {headers}")
    time.sleep(QUIET)
    check(len(page.panel_loads()) == 5, f"expected five loads: {len(page.panel_loads())}")


@case("page_keeps_ctrl_r")
def page_keeps_ctrl_r(s):
    page = KeysPage(s, "keys/terminal.html")
    page.keys("ctrl+r")
    s.server.wait_reports("taken", timeout=15)
    time.sleep(QUIET)
    check(len(page.panel_loads()) == 1, f"the page's Ctrl+R reloaded it: {page.panel_loads()}")
    # A key the page leaves alone still reloads it.
    page.keys("F5")
    page.wait_loads(2)


@case("history_keys_and_buttons")
def history_keys_and_buttons(s):
    page = KeysPage(s)
    page.click("second")
    s.server.wait_reports("second", timeout=15)
    # (input, the page it leads to); the mouse's back and forward buttons are 8 and 9.
    rows = [(("key", "alt+Left"), "layout"), (("key", "alt+Right"), "second"),
            (("click", 8), "layout"), (("click", 9), "second")]
    seen = {"layout": 1, "second": 1}
    for command, kind in rows:
        if command[0] == "key":
            page.keys(command[1])
        else:
            s.screen.xdotool("click", command[1])
        seen[kind] += 1
        shown = s.server.wait_reports(kind, count=seen[kind], timeout=15)[-1]
        expected = PANEL_URL if kind == "layout" else SECOND_URL
        check(shown["href"] == expected, f"{command} led to {shown['href']}")


@case("zoom_kept_after_restart")
def zoom_kept_after_restart(s):
    page = KeysPage(s)
    width = s.server.wait_reports("layout")[-1]["width"]
    resizes = 0

    def zoom(*command, level):
        nonlocal resizes
        s.screen.xdotool(*command)
        resizes += 1
        state = s.server.wait_reports("resize", count=resizes, timeout=15)[-1]
        check(abs(state["width"] - width / level) <= 1,
              f"{command}: the page is {state['width']} wide, expected {width / level:.0f}")
        return state

    zoom("key", "ctrl+plus", level=1.1)
    zoom("key", "ctrl+equal", level=1.25)
    zoom("key", "ctrl+minus", level=1.1)
    zoom("keydown", "ctrl", "click", 4, "keyup", "ctrl", level=1.25)
    zoom("keydown", "ctrl", "click", 5, "keyup", "ctrl", level=1.1)
    zoom("key", "ctrl+KP_Add", level=1.25)

    check(s.close_and_wait(page.run, page.window) == 0, "kestor did not end with status 0")
    again = s.launch()
    s.main_window(again)
    restored = s.server.wait_reports("layout", count=2)[-1]
    check(abs(restored["width"] - width / 1.25) <= 1,
          f"the zoom was not restored: the page is {restored['width']} wide")
    check(not again.stderr().count("zoom level"), f"stderr: {again.stderr()}")


@case("find_bar")
def find_bar(s):
    page = KeysPage(s)
    page.keys("ctrl+f")
    page.s.screen.xdotool("type", "--delay", "50", "kestrel")

    def label(text):
        return [n for n in own_nodes(page.run.pid) if n["role"] == "label" and n["text"] == text]

    # The page holds the word three times, in two cases of letters.
    poll(lambda: label("3 matches"), 15, "the bar to count 3 matches")
    # The engine selects the match it is on: Enter and "Next" step forward through the
    # three, "Previous" back, wrapping around the page.
    places = [("text", 2), ("text", 22), ("more", 0)]

    def current_place():
        """The place of the latest selection the page reported, or None before any."""
        reports = [r["data"] for r in s.server.reports if r["kind"] == "selection"]
        if not reports:
            return None
        latest = max(reports, key=lambda r: r["seq"])
        found = (latest["id"], latest["offset"])
        check(found in places, f"the selection {latest} is not a match")
        return places.index(found)

    # (poll wants a true value: the index 0 is not one)
    place = poll(lambda: [current_place()] if current_place() is not None else None, 15,
                 "the engine to select a match")[0]
    buttons = {n["name"]: n for n in own_nodes(page.run.pid)
               if n["role"] == "push button" and n["showing"]}
    for step, move in [("Return", 1), ("Next", 1), ("Next", 1), ("Previous", -1)]:
        if step == "Return":
            page.keys("Return")
        else:
            x, y, width, height = buttons[step]["extents"]
            s.screen.xdotool("mousemove", "--sync", x + width // 2, y + height // 2, "click", 1)
        # Every step moves to another of the three matches.
        selected = poll(lambda: (lambda p: [p] if p != place else None)(current_place()), 15,
                        f"{step} to select another match")[0]
        expected = (place + move) % len(places)
        check(selected == expected, f"{step} selected {places[selected]}, expected "
              f"{places[expected]}")
        place = expected
    page.keys("ctrl+f")  # back to the bar's entry, its text selected
    page.keys("ctrl+a")
    page.s.screen.xdotool("type", "--delay", "50", "falcon")
    poll(lambda: label("No matches"), 15, "the bar to count no matches")
    page.keys("Escape")
    poll(lambda: not [n for n in own_nodes(page.run.pid) if n["name"] == "Find in page"
                      and n["showing"]], 15, "the bar to close")
    # The keys are the page's again: the typing above went to the bar.
    page.keys("x")
    keys = s.server.wait_reports("key", timeout=15)
    check([k["key"] for k in keys] == ["x"], f"the page got the keys {keys}")


@case("print_dialog")
def print_dialog(s):
    page = KeysPage(s)

    def dialogs():
        return [n for n in own_nodes(page.run.pid) if n["role"] == "dialog" and n["showing"]]

    page.keys("ctrl+p")
    shown = poll(dialogs, 30, "the print dialog after Ctrl+P")
    check(shown[0]["name"] == "Print", f"Ctrl+P showed {shown}")
    page.keys("Escape")
    poll(lambda: not dialogs(), 15, "the print dialog to close on Escape")

    # The page's own print, to the file printer (the only one in the sandbox): its dialog's
    # "Print" button writes the page as a PDF to the default output file, in the program's
    # working folder.
    page.click("print")
    poll(dialogs, 30, "the print dialog after window.print()")
    output = os.path.join(os.readlink(f"/proc/{page.run.pid}/cwd"), "output.pdf")
    check(not os.path.exists(output), f"{output} is there before printing")

    def showing(role, name):
        def probe():
            return [n for n in own_nodes(page.run.pid)
                    if n["role"] == role and n["name"] == name and n["showing"]]
        return poll(probe, 30, f"the dialog's {role} {name!r}")[0]

    def click(node):
        x, y, width, height = node["extents"]
        s.screen.xdotool("mousemove", "--sync", x + width // 2, y + height // 2, "click", 1)

    click(showing("table cell", "Print to File"))
    click(showing("push button", "Print"))
    poll(lambda: not dialogs(), 15, "the print dialog to close after printing")

    def printed():
        try:
            with open(output, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return None
        return data if data.startswith(b"%PDF") and b"%%EOF" in data[-64:] else None

    poll(printed, 30, f"the page printed to {output}")
    text = subprocess.run(["pdftotext", output, "-"], capture_output=True, text=True).stdout
    check("kestrel hovers" in text, f"the printed page reads {text!r}")


@case("context_menu")
def context_menu(s):
    page = KeysPage(s)
    new_window = "New Window"
    # (element, whether the link entry is offered)
    for element, link in (("help", True), ("text", False)):
        page.click(element, button=3)
        items = poll(lambda: menu_items(page.run.pid), 15, f"the context menu over {element}")
        check(not [i for i in items if new_window in i], f"new-window entries: {items}")
        check(("Open Link in Browser" in items) == link, f"over {element}: {items}")
        check("Inspect Element" in items, f"developer tools are on in this build: {items}")
        if not link:
            check({"Back", "Reload"} <= set(items), f"over text: {items}")
        page.keys("Escape")
        poll(lambda: not menu_items(page.run.pid), 15, "the menu to close")
