# SPDX-License-Identifier: MIT
"""End-to-end cases for kestor: each drives the real program in a real window.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.
"""

import os
import re
import subprocess
import time

from harness import (SCREEN_SIZE, CaseFailure, accessible_nodes, case_registry, check, poll,
                     read_png)
from panel_server import PANEL_HOST, SESSION_COOKIE

PANEL_URL = f"https://{PANEL_HOST}/panel"
WIDTH, HEIGHT = 1280, 800
MIN_WIDTH, MIN_HEIGHT = 900, 600
FATAL_REPORT = r"kestor: fatal error in thread '[^']+' at [^\n]+:\d+: "

CASES, case = case_registry()

# The 32x32 image the window icon must match.
ICON_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "icons", "32x32.png")


def open_panel(s, *args, **env):
    """Starts kestor and waits until its window shows the panel; returns (run, window, report)."""
    run = s.launch(*args, **env)
    window = s.main_window(run)
    report = s.server.wait_reports("loaded")[-1]
    check(report["href"] == PANEL_URL, f"the window shows {report['href']}, not {PANEL_URL}")
    return run, window, report


def expect_clean_exit(s, run, window):
    status = s.close_and_wait(run, window)
    check(status == 0, f"closing the window ended kestor with {status}, not 0\n{run.stderr()}")


@case("window_geometry")
def window_geometry(s):
    run, window, _ = open_panel(s)
    x, y, w, h = window.geometry()
    check((w, h) == (WIDTH, HEIGHT), f"window is {w}x{h}, not {WIDTH}x{HEIGHT}")
    centre = ((SCREEN_SIZE[0] - WIDTH) // 2, (SCREEN_SIZE[1] - HEIGHT) // 2)
    check(abs(x - centre[0]) <= 1 and abs(y - centre[1]) <= 1,
          f"window is at {x},{y}, not centred at {centre}")


@case("min_size")
def min_size(s):
    run, window, _ = open_panel(s)
    hints = window.normal_hints()
    p_min_size, p_max_size = 1 << 4, 1 << 5
    check(hints.flags & p_min_size, "WM_NORMAL_HINTS carries no minimum size")
    check(
        (hints.min_width, hints.min_height) == (MIN_WIDTH, MIN_HEIGHT),
        f"minimum size is {hints.min_width}x{hints.min_height}, not {MIN_WIDTH}x{MIN_HEIGHT}",
    )
    check(not hints.flags & p_max_size,
          f"window has a maximum size {hints.max_width}x{hints.max_height}")

    # Below the minimum the window settles at the minimum; above it any size goes.
    for asked, least in [((500, 400), (MIN_WIDTH, MIN_HEIGHT)), ((1700, 1000), (1700, 1000))]:
        s.screen.xdotool("windowsize", window.id, *asked)
        time.sleep(1)  # let the toolkit answer the configure event
        w, h = window.geometry()[2:]
        check(w >= least[0] and h >= least[1], f"asked for {asked[0]}x{asked[1]}, got {w}x{h}")


@case("title_frame_and_focus")
def title_frame_and_focus(s):
    run, window, _ = open_panel(s)
    check(window.title() == "Kestor", f"title is {window.title()!r}")
    # There is no window manager, so only the program itself can have put the focus there.
    check(window.has_focus(),
          f"the keyboard focus is on {s.screen.d.get_input_focus().focus}, not the window")
    motif = window.motif_hints()
    # _MOTIF_WM_HINTS: flags, functions, decorations, ...; bit 1 of flags says decorations
    # are given, and then 0 means no frame.
    check(not motif or not motif[0] & 2 or motif[2] != 0, f"window asks for no frame: {motif}")
    states = set(window.atoms("_NET_WM_STATE"))
    unwanted = {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW",
                "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_MAXIMIZED_VERT",
                "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_HIDDEN"}
    check(not states & unwanted, f"window starts in states {sorted(states & unwanted)}")
    types = window.atoms("_NET_WM_WINDOW_TYPE")
    check(types in ([], ["_NET_WM_WINDOW_TYPE_NORMAL"]), f"window type is {types}")


@case("icon")
def icon(s):
    run, window, _ = open_panel(s)
    width, height, rgba = read_png(ICON_PATH)
    check((width, height) == (32, 32), f"{ICON_PATH} is {width}x{height}")
    icons = window.icons()
    check((32, 32) in icons, f"_NET_WM_ICON has no 32x32 image, only {sorted(icons)}")
    shown = [((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24) for p in icons[(32, 32)]]
    # Fully transparent pixels may carry any colour.
    differ = [(i % 32, i // 32, a, b)
              for i, (a, b) in enumerate(zip(rgba, shown)) if a != b and (a[3] or b[3])]
    check(not differ,
          f"{len(differ)} icon pixels differ; the first (x, y, file, window): {differ[:1]}")


@case("request_path")
def request_path(s):
    run = s.launch()
    s.main_window(run)
    first = s.server.wait_for(
        lambda: s.server.requests_to(PANEL_HOST)[:1], 60, "a request for the panel"
    )[0]
    check((first["method"], first["path"]) == ("GET", "/panel"),
          f"the first request was {first['method']} {first['path']}, not GET /panel")
    s.server.wait_reports("loaded")
    paths = [r["path"] for r in s.server.requests_to(PANEL_HOST)]
    check(not any("index.html" in p for p in paths), f"the engine asked for index.html: {paths}")


@case("exit_on_close")
def exit_on_close(s):
    run, window, _ = open_panel(s)
    expect_clean_exit(s, run, window)
    check(not s.screen.windows(pid=run.pid), "a window of kestor outlived the process")


@case("arguments_ignored")
def arguments_ignored(s):
    run, window, _ = open_panel(s, "--foo", "bar", "http://x")
    check((window.title(), window.geometry()[2:]) == ("Kestor", (WIDTH, HEIGHT)),
          f"with arguments the window is {window.title()!r}, {window.geometry()[2:]}")
    paths = [r["path"] for r in s.server.requests_to(PANEL_HOST)]
    check(paths[0] == "/panel", f"with arguments the engine asked for {paths}")
    expect_clean_exit(s, run, window)


@case("persistence")
def persistence(s):
    s.server.panel_page = "login.html"
    run = s.launch()
    window = s.main_window(run)
    token = s.server.wait_reports("logged-in")[0]["token"]
    expect_clean_exit(s, run, window)

    s.server.panel_page = "panel.html"
    before = len(s.server.requests)
    run, window, report = open_panel(s)
    panel_get = [r for r in s.server.requests[before:] if r["path"] == "/panel"][0]
    sent = panel_get["headers"].get("cookie", "")
    cookie = f"{SESSION_COOKIE}={token}"
    check(cookie in sent, f"after a restart the panel request sent cookies {sent!r}")
    check(cookie in report["cookie"], f"after a restart the page sees cookies {report['cookie']!r}")
    check(report["stored"] == token,
          f"after a restart local storage holds {report['stored']!r}, not {token!r}")
    profile = os.path.join(os.environ["XDG_DATA_HOME"], "com.kestor.webapp")
    check(os.path.isdir(profile) and os.listdir(profile),
          f"nothing kept in the web profile folder {profile}")
    expect_clean_exit(s, run, window)


@case("two_instances")
def two_instances(s):
    first = s.launch()
    second = s.launch()
    windows = [s.main_window(first), s.main_window(second)]
    s.server.wait_reports("loaded", count=2)
    for run, window in zip((first, second), windows):
        expect_clean_exit(s, run, window)


@case("idle")
def idle(s):
    run, window, _ = open_panel(s)
    time.sleep(2)  # let the first paint and the page's report settle
    before = run.cpu_ticks()
    time.sleep(3)
    used = run.cpu_ticks() - before
    tick = os.sysconf("SC_CLK_TCK")
    check(used <= 2,
          f"kestor used {used} ticks ({used / tick:.2f} s) of CPU in 3 s with nothing to do")


def engine_library():
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.strip().startswith("libwebkit2gtk-4.1.so.0 ") and "x86-64" in line:
            return os.path.realpath(line.rsplit("=>", 1)[1].strip())
    raise CaseFailure("libwebkit2gtk-4.1.so.0 is not installed")


RUNTIME_MISSING_TEXT = [
    "Could not find the WebKitGTK runtime.",
    "Make sure it is installed or download it from https://webkitgtk.org/",
    "You may have it installed on another user account, but it is not available for this one.",
]
RUNTIME_URL = "https://webkitgtk.org/"


@case("runtime_missing")
def runtime_missing(s):
    # The sandbox has its own mount namespace, so the engine vanishes for this run only.
    empty = os.path.join(s.work, "empty.so")
    open(empty, "w").close()
    subprocess.run(["mount", "--bind", empty, engine_library()], check=True)

    run = s.launch()
    dialog = s.screen.wait_window(timeout=30, pid=run.pid)
    check(dialog.title() == "Error", f"the first window is titled {dialog.title()!r}, not 'Error'")
    check(dialog.atoms("_NET_WM_WINDOW_TYPE") == ["_NET_WM_WINDOW_TYPE_DIALOG"],
          f"the window is of type {dialog.atoms('_NET_WM_WINDOW_TYPE')}, not a dialog")

    def dialog_nodes():
        nodes = accessible_nodes(run.pid)
        return nodes if any(n["role"] == "push button" for n in nodes) else None

    nodes = poll(dialog_nodes, 30, "the dialog's accessibility tree")
    roles = [n["role"] for n in nodes]
    check("dialog" in roles or "alert" in roles, f"no dialog in {roles}")
    check(any(n["role"] == "icon" and n["name"] == "Error" for n in nodes),
          "the dialog shows no error icon")
    labels = [n["text"].strip() for n in nodes if n["role"] == "label" and n["text"].strip()]
    paragraphs = "\n\n".join(labels)
    paragraphs = [" ".join(p.split()) for p in re.split(r"\n\s*\n", paragraphs)]
    check(paragraphs == RUNTIME_MISSING_TEXT, f"the dialog says {paragraphs}")
    buttons = [n["name"] for n in nodes if n["role"] == "push button"]
    check(buttons == ["OK"], f"the dialog's buttons are {buttons}, not one OK")
    links = dict(link for n in nodes for link in n["links"])
    check(list(links) == [RUNTIME_URL], f"the dialog links to {list(links)}, not {RUNTIME_URL}")

    # Clicking the link hands the address to the default handler; the dialog stays.
    x, y, w, h = links[RUNTIME_URL]
    s.screen.xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", 1)
    poll(lambda: RUNTIME_URL in s.opened(), 15, f"the default handler to get {RUNTIME_URL}")
    check(s.opened() == [RUNTIME_URL], f"the default handler got {s.opened()}")
    check(run.running() and s.screen.windows(pid=run.pid),
          "the dialog closed when its link was clicked")

    s.screen.xdotool("windowfocus", "--sync", dialog.id)
    s.screen.xdotool("key", "Escape")
    status = run.wait(15)
    check(status == 101, f"after the dialog kestor exited with {status}, not 101")
    err = run.stderr()
    check("Failed to setup app: " in err, f"stderr lacks 'Failed to setup app: ':\n{err}")
    check(not s.screen.windows(title="Kestor"), "a main window appeared without the engine")


# Each seam: what standard error must hold, whether the window shows, and the page the
# panel serves (the event handler seam needs a message from the page).
FAULTS = {
    "context-thread": (FATAL_REPORT + r"unable to create thread with 8MiB stack: \S", False, None),
    # The factory's own thread reports first; the main thread adds one line after it.
    "context-factory": (r"kestor: fatal error in thread '(?!main')[^']+' at [^\n]+:\d+: .*\n"
                        r".*generated application context failed during creation\n?$", False, None),
    "facility-init": (FATAL_REPORT + r"running the application failed: \S", False, None),
    "window-create": (r"Failed to setup app: \S", False, None),
    "event-handler": (FATAL_REPORT, True, "greet.html"),
}


def fault_case(fault):
    pattern, shows_window, page = FAULTS[fault]

    def run_fault(s):
        s.server.panel_page = page or s.server.panel_page
        run = s.launch(KESTOR_TEST_FAULT=fault)
        started, seen = time.monotonic(), []
        while run.running() and time.monotonic() - started < 60:
            seen += [repr(w) for w in s.screen.windows(pid=run.pid)]
            time.sleep(0.05)
        status = run.wait(1)
        err = run.stderr()
        check(status == 101, f"exit status {status}, not 101\n{err}")
        check(re.search(pattern, err), f"stderr does not match {pattern!r}:\n{err}")
        check(bool(seen) == shows_window, f"windows seen: {seen}")

    return run_fault


for _fault in FAULTS:
    case("fault_" + _fault.replace("-", "_"))(fault_case(_fault))
