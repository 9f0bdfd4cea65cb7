# SPDX-License-Identifier: MIT
"""End-to-end cases for a panel that cannot be reached or stops answering.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The test panel goes down and comes back (`PanelServer.go_down`, `come_back`): down, nothing
listens on the panel's address and every open connection is cut, as when its server dies.
The notices are native; the cases read them from the accessibility tree and press their
buttons with real clicks.
"""

import os
import re
import signal
import subprocess
import time

from harness import accessible_nodes, case_registry, check, poll
from panel_server import PANEL_HOST

PANEL_URL = f"https://{PANEL_HOST}/panel"
REFUSED = f"Cannot reach the panel at {PANEL_URL}: the server refused the connection."
# The waits between automatic attempts, in seconds (RetrySchedule).
WAITS = (1, 2, 4, 8, 16, 30)
# How long the page's process stays unresponsive before the user is asked
# (PageRecovery::ask_after), and how long the engine takes to call it unresponsive.
ASK_AFTER = 10
ENGINE_HANG_DETECTION = 5

CASES, case = case_registry("recovery.")


def native_nodes(pid):
    """The accessibility nodes of the program's own widgets, without the web content."""
    return accessible_nodes(pid, own_widgets_only=True)


def notice(run, starts_with):
    """The shown notice whose text starts with `starts_with`: (text, {button: extents}),
    or None. Only notices on screen count."""
    nodes = native_nodes(run.pid)
    texts = [n["text"] for n in nodes if n["role"] == "label" and n["text"]
             and n["text"].startswith(starts_with) and n["extents"] and n["extents"][2] > 0]
    if not texts:
        return None
    buttons = {n["name"]: n["extents"] for n in nodes
               if n["role"] == "push button" and n["name"] and n["showing"]
               and n["extents"] and n["extents"][2] > 0}
    return texts[0], buttons


def click(s, extents):
    x, y, width, height = extents
    s.screen.xdotool("mousemove", "--sync", x + width // 2, y + height // 2, "click", 1)


def lines(run, pattern):
    return [line for line in run.stderr().splitlines() if re.search(pattern, line)]


def panel_requests(s):
    return [r for r in s.server.requests if r["method"] == "GET" and r["path"].startswith("/panel")]


@case("down_at_start")
def down_at_start(s):
    """The panel's server is down when the program starts: a notice names the cause and the
    address and counts down; once the server is up the panel loads without any input."""
    s.server.go_down()
    run = s.launch()
    s.main_window(run)
    text, buttons = poll(lambda: notice(run, "Cannot reach the panel"), 30, "the notice")
    check(text.startswith(REFUSED), f"the notice says {text!r}")
    check(list(buttons) == ["Retry now"], f"the notice's buttons are {list(buttons)}")

    # The countdown runs: the wait it announces changes while nothing else happens.
    waits = set()
    deadline = time.monotonic() + 8
    while time.monotonic() < deadline:
        shown = notice(run, "Cannot reach the panel")
        match = shown and re.search(r"Trying again in (\d+) seconds?\.$", shown[0])
        if match:
            waits.add(int(match.group(1)))
        time.sleep(0.2)
    check(len(waits) >= 3 and max(waits) >= 4, f"the countdown showed the waits {sorted(waits)}")

    came_back = time.monotonic()
    s.server.come_back()
    report = s.server.wait_reports("loaded", timeout=WAITS[4] + 5)[-1]
    took = time.monotonic() - came_back
    check(report["href"] == PANEL_URL, f"the window shows {report['href']}, not {PANEL_URL}")
    # The wait running when the server came back was at most 16 s.
    check(took <= WAITS[4] + 2, f"the panel loaded {took:.1f} s after its server came back")
    poll(lambda: notice(run, "Cannot reach the panel") is None, 15, "the notice to go")
    found = lines(run, r"cannot reach .*refused")
    check(len(found) == 1, f"standard error has {len(found)} lines about it:\n{run.stderr()}")


@case("killed_mid_session")
def killed_mid_session(s):
    """The server dies while the panel is shown, and the user follows a link: the notice
    appears over the page; "Retry now" with the server still down keeps it; with the server
    back, "Retry now" brings the panel."""
    s.server.panel_page = "recovery/link.html"
    run = s.launch()
    window = s.main_window(run)
    s.server.wait_reports("loaded")
    time.sleep(0.3)
    s.server.go_down()
    x, y, width, height = window.geometry()
    s.screen.xdotool("mousemove", "--sync", x + width // 2, y + height // 2, "click", 1)
    text, buttons = poll(lambda: notice(run, "Cannot reach the panel"), 30, "the notice")
    check(text.startswith(f"Cannot reach the panel at {PANEL_URL}?again: "),
          f"the notice says {text!r}")

    click(s, buttons["Retry now"])
    time.sleep(1)
    check(notice(run, "Cannot reach the panel") is not None, "the notice went with the server down")

    s.server.panel_page = "panel.html"
    s.server.come_back()
    requests = len(panel_requests(s))
    _, buttons = notice(run, "Cannot reach the panel")
    click(s, buttons["Retry now"])
    report = s.server.wait_reports("loaded", count=2, timeout=5)[-1]
    check(report["href"] == PANEL_URL + "?again", f"the window shows {report['href']}")
    check(len(panel_requests(s)) == requests + 1,
          f"{len(panel_requests(s)) - requests} requests for the page after Retry now")
    poll(lambda: notice(run, "Cannot reach the panel") is None, 15, "the notice to go")


@case("network_back")
def network_back(s):
    """With the server back, the network coming up retries at once, long before the
    countdown ends."""
    s.server.go_down()
    run = s.launch()
    s.main_window(run)
    poll(lambda: (notice(run, "Cannot reach the panel") or ("",))[0].endswith(
        f"Trying again in {WAITS[4]} seconds."), 40, "a wait of 16 seconds")
    s.server.come_back()
    came_back = time.monotonic()
    # A network appears: a default route in the sandbox's namespace (which has none).
    subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
    s.server.wait_reports("loaded", timeout=10)
    took = time.monotonic() - came_back
    check(took < WAITS[4] - 4, f"the panel loaded {took:.1f} s after the network came up")


@case("unresponsive")
def unresponsive(s):
    """A page whose script never returns: after about ten seconds the notice offers Wait and
    Reload; Wait asks again later, Reload brings the panel back."""
    s.server.panel_page = "recovery/spin.html"
    run = s.launch()
    window = s.main_window(run)
    s.server.wait_reports("loaded")
    # The engine finds a page unresponsive when it does not take the user's typing.
    time.sleep(0.5)
    s.screen.xdotool("windowfocus", "--sync", window.id)
    s.screen.xdotool("key", "a")
    spun = time.monotonic()
    text, buttons = poll(lambda: notice(run, "The page is not responding"),
                         ASK_AFTER + ENGINE_HANG_DETECTION + 10, "the notice")
    took = time.monotonic() - spun
    check(ASK_AFTER - 1 <= took, f"the user was asked {took:.1f} s after the page hung")
    check(list(buttons) == ["Wait", "Reload"], f"the notice's buttons are {list(buttons)}")
    check(len(lines(run, "has not responded")) == 1, f"standard error:\n{run.stderr()}")

    click(s, buttons["Wait"])
    poll(lambda: notice(run, "The page is not responding") is None, 10, "the notice to go")
    _, buttons = poll(lambda: notice(run, "The page is not responding"), ASK_AFTER + 10,
                      "the notice again")
    check(len(lines(run, "has not responded")) == 2, f"standard error:\n{run.stderr()}")

    s.server.panel_page = "panel.html"
    click(s, buttons["Reload"])
    report = s.server.wait_reports("loaded", count=2, timeout=30)[-1]
    check(report["href"] == PANEL_URL, f"the window shows {report['href']}")
    poll(lambda: notice(run, "The page is not responding") is None, 10, "the notice to go")
    check(not lines(run, "web content process"),
          f"the reload was taken for a crash:\n{run.stderr()}")


# The page processes' memory limit the dev build takes from KESTOR_TEST_PAGE_MEMORY_MIB,
# and where the case ends a process itself, should the program not, to keep the machine safe.
MEMORY_LIMIT_MIB = 400
MEMORY_GUARD_MIB = 3000
OUT_OF_MEMORY = ("The panel stopped working: its web content process went over its memory "
                 f"limit of {MEMORY_LIMIT_MIB} MiB.")


def resident_mib(pid):
    try:
        with open(f"/proc/{pid}/statm") as f:
            _, resident, shared = (int(n) for n in f.read().split()[:3])
    except (OSError, ValueError):
        return 0
    return (resident - shared) * os.sysconf("SC_PAGE_SIZE") // (1 << 20)


@case("page_out_of_memory")
def page_out_of_memory(s):
    """A page that takes memory without end, whether its script lets go of the page's thread
    or never returns, has its process ended at the limit; the notice offers Reload and the
    page is not loaded again by itself."""
    from event_cases import web_processes  # noqa: E402 (event_cases imports this file)

    for runs, page in enumerate(("recovery/hoard_yielding.html", "recovery/hoard_busy.html"), 1):
        s.server.panel_page = page
        before = len(panel_requests(s))
        run = s.launch(KESTOR_TEST_PAGE_MEMORY_MIB=str(MEMORY_LIMIT_MIB))
        window = s.main_window(run)
        s.server.wait_reports("loaded", count=runs)
        peak = {"mib": 0}

        def ended():
            for pid in web_processes(run.pid):
                used = resident_mib(pid)
                peak["mib"] = max(peak["mib"], used)
                if used > MEMORY_GUARD_MIB:
                    os.kill(pid, signal.SIGKILL)
                    check(False, f"{page}: the page's process held {used} MiB and was not ended")
            return notice(run, OUT_OF_MEMORY)

        text, buttons = poll(ended, 60, f"{page}: the notice of the process's end")
        check(list(buttons) == ["Reload"], f"{page}: the notice's buttons are {list(buttons)}")
        time.sleep(3)
        check(len(panel_requests(s)) == before + 1,
              f"{page}: the panel was loaded {len(panel_requests(s)) - before} times")
        ends = lines(run, rf"web content process of window `main` exceeded its memory limit "
                          rf"of {MEMORY_LIMIT_MIB} MiB and was ended; waiting for the user$")
        check(len(ends) == 1, f"{page}: standard error:\n{run.stderr()}")
        check(not lines(run, "reloading the page"), f"{page}: reloaded:\n{run.stderr()}")
        print(f"{page}: the process reached {peak['mib']} MiB before it ended")
        check(s.close_and_wait(run, window) == 0, f"{page}: kestor did not end with 0")
