# SPDX-License-Identifier: MIT
"""End-to-end cases for desktop notifications and the page's console.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The desktop's notification service is a stand-in on the sandbox's private session bus
(fakes/notifications.py): it records each Notify call and, when told, emits ActionInvoked as
a desktop does on a click. Requests are made with real clicks on
panel/notifications/ask.html; the question is a native dialog, answered with a real click.
"""

import json
import os
import re
import subprocess
import time

from harness import LaidOutPage, case_registry, check, poll
from panel_server import OTHER_HOST
from recovery_cases import click, lines, native_nodes

CASES, case = case_registry("notifications.")
TITLE = "Notifications"
ALLOW = "Allow"
# How long a case waits to be sure that something did not happen.
QUIET = 2


class NotificationService:
    def __init__(self, s):
        self.log = os.path.join(s.work, "notifications")
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(here, "fakes", "notifications.py"), self.log],
            stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True,
        )
        s.helpers.append(self.proc)
        line = self.proc.stdout.readline().strip()
        check(line == "ready", f"the stand-in notification service did not start: {line!r}")

    def calls(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def click(self, number):
        self.proc.stdin.write(f"click {number}\n")
        self.proc.stdin.flush()


def question(s, run):
    """Waits for the notification question; returns its window and {button: extents}."""
    window = s.screen.wait_window(timeout=30, pid=run.pid, title=TITLE)

    def buttons():
        found = {n["name"]: n["extents"] for n in native_nodes(run.pid)
                 if n["role"] == "push button" and n["name"] and n["extents"]
                 and n["extents"][2] > 0}
        return found if ALLOW in found else None

    return window, poll(buttons, 30, "the buttons of the notification question")


def no_question(s, run, seconds=QUIET):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        check(not s.screen.windows(pid=run.pid, title=TITLE), "the user was asked")
        time.sleep(0.1)


def answer_of(s, host, count=1):
    reports = s.server.wait_for(
        lambda: [r for r in s.server.reports if r["kind"] == "asked" and r["host"] == host][
            count - 1:] or None, 30, f"the answer to a request from {host}")
    return reports[0]["data"]


@case("allowed_once_and_remembered")
def allowed_once_and_remembered(s):
    """The panel asks; the native question's Allow grants it; the notification reaches the
    desktop's service; clicking it there brings the window forward and reaches the page. The
    next start answers "granted" without a question."""
    service = NotificationService(s)
    page = LaidOutPage(s, "notifications/ask.html")
    check(s.server.wait_reports("layout")[-1]["permission"] == "default",
          "the panel's permission was decided before it asked")
    page.click("ask")
    _, buttons = question(s, page.run)
    check({ALLOW, "Don't allow"} <= set(buttons), f"the question's buttons are {list(buttons)}")
    click(s, buttons[ALLOW])
    check(answer_of(s, "panel.kestor.test") == "granted", "the panel was not granted")
    check(lines(page.run, r"the user allowed the panel's desktop notifications"),
          "no line about the answer")

    page.click("notify")
    calls = poll(service.calls, 30, "the Notify call")
    check(calls[0]["summary"] == "Backup finished" and calls[0]["body"] == "All 3 volumes are saved.",
          f"the service was asked {calls[0]}")
    # Another window takes the focus; the click on the notification brings Kestor's back.
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "-title", "elsewhere", "elsewhere"])
    s.helpers.append(other)
    elsewhere = s.screen.wait_window(timeout=15, title="elsewhere")
    s.screen.xdotool("windowfocus", "--sync", elsewhere.id)
    poll(lambda: not page.window.has_focus(), 10, "the focus to leave Kestor's window")
    service.click(calls[0]["id"])
    s.server.wait_reports("clicked", timeout=15)
    poll(page.window.has_focus, 15, "Kestor's window to come forward")

    check(s.close_and_wait(page.run, page.window) == 0, "kestor did not end with 0")
    before = len(s.server.reports)
    run = s.launch()
    s.main_window(run)
    layout = s.server.wait_for(
        lambda: [r for r in s.server.reports[before:] if r["kind"] == "layout"] or None, 30,
        "the panel after a restart")[0]
    check(layout["data"]["permission"] == "granted",
          f"after a restart the permission reads {layout['data']['permission']!r}")
    no_question(s, run)


@case("other_origin_refused")
def other_origin_refused(s):
    """A frame of another site that asks gets "denied" without a question; the panel's own
    request is still asked about afterwards."""
    NotificationService(s)
    page = LaidOutPage(s, "notifications/ask.html")
    frame = s.server.wait_for(
        lambda: [r for r in s.server.reports if r["kind"] == "frame"] or None, 30, "the frame")[0]
    check(frame["host"] == OTHER_HOST, f"the frame reported from {frame['host']}")
    page.click("frame")
    check(answer_of(s, OTHER_HOST) == "denied", "the other site was not denied")
    no_question(s, page.run)
    page.click("ask")
    question(s, page.run)


@case("console_on_stderr")
def console_on_stderr(s):
    """The dev build writes the page's console messages to standard error, one line each with
    level, source and line."""
    s.server.panel_page = "notifications/console.html"
    run = s.launch()
    s.main_window(run)
    s.server.wait_reports("logged")
    page = "https://panel.kestor.test/panel"
    expected = [
        rf"^kestor: console log {page}:10: kestor console check 42$",
        rf"^kestor: console error {page}:11: two\\nlines$",
        rf"^kestor: console warning {page}:12: a warning$",
    ]
    for pattern in expected:
        poll(lambda: lines(run, pattern), 15, f"a line matching {pattern!r}")


# What a page may show, and how long its title and body may be (NotificationLimits).
BURST = 5
TITLE_UNITS = 63
BODY_UNITS = 255


def allowed_page(s):
    """The flood page with its notifications allowed through the native question."""
    service = NotificationService(s)
    page = LaidOutPage(s, "notifications/flood.html")
    page.click("ask")
    _, buttons = question(s, page.run)
    click(s, buttons[ALLOW])
    check(answer_of(s, "panel.kestor.test") == "granted", "the panel was not granted")
    return service, page


@case("flood")
def flood(s):
    """10,000 notifications sent at once: the first five reach the desktop's service, the rest
    are dropped with one line on standard error that counts them."""
    service, page = allowed_page(s)
    page.click("flood")
    s.server.wait_reports("flooded", timeout=60)
    pattern = r"^kestor: dropped (\d+) notifications of window `main`: a page may show 5 in any 10 seconds$"
    dropped = poll(lambda: lines(page.run, pattern), 30, "the line with the dropped count")
    time.sleep(QUIET)
    calls = service.calls()
    check(len(calls) == BURST, f"{len(calls)} notifications reached the desktop's service")
    check([c["summary"] for c in calls] == [f"Flood {i}" for i in range(BURST)],
          f"the service got {[c['summary'] for c in calls]}")
    told = sum(int(re.match(pattern, line).group(1)) for line in lines(page.run, pattern))
    check(len(lines(page.run, pattern)) == 1 and told == 10000 - BURST,
          f"standard error counts the dropped ones as {dropped}")
    seen = s.server.wait_reports("flood-seen", timeout=30)[0]
    # The page hears "show" of the ones shown and "close" of the ones dropped.
    check(seen == {"shown": BURST, "closed": 10000 - BURST}, f"the page saw {seen}")


@case("long_text_cut")
def long_text_cut(s):
    """A notification with a 10 MB title and body reaches the desktop's service cut to 63 and
    255 UTF-16 code units, each ending with an ellipsis, with one line on standard error."""
    service, page = allowed_page(s)
    page.click("long")
    calls = poll(service.calls, 30, "the Notify call")
    check(calls[0]["summary"] == "T" * (TITLE_UNITS - 1) + "\u2026",
          f"the title reached the service as {calls[0]['summary'][:80]!r}... "
          f"({len(calls[0]['summary'])} characters)")
    check(calls[0]["body"] == "B" * (BODY_UNITS - 1) + "\u2026",
          f"the body reached the service with {len(calls[0]['body'])} characters")
    check(lines(page.run, r"^kestor: a notification of window `main` was cut to the limits: its "
                          r"title to 63 UTF-16 code units, its body to 255 UTF-16 code units$"),
          f"no line about the cut:\n{page.run.stderr()}")
