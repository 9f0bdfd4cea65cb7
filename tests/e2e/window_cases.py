# SPDX-License-Identifier: MIT
"""End-to-end cases for the window and webview command families, in the real window.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The pages (tests/e2e/panel/window/) make the calls and report how each settled, as the bridge
pages do; the expectations live here. The display is Xvfb at 1920x1080 with no window manager,
so the window has no frame, keeps the place the program gave it and is never maximized by
anyone: a maximize request goes to a window manager that is not there.
"""


from bridge_cases import check_outcomes, rejects, resolves
from harness import SCREEN_SIZE, check, run_case


WIDTH, HEIGHT = 1280, 800
# Where the case puts the pointer before the program starts.
POINTER = (123, 456)
# Xvfb's one RandR output.
MONITOR_NAME = "screen"


def position(x, y):
    return {"x": x, "y": y}


def size(width, height):
    return {"width": width, "height": height}


SCREEN = {
    "name": MONITOR_NAME,
    "position": position(0, 0),
    "size": size(*SCREEN_SIZE),
    # No window manager reserves any of it.
    "workArea": {"position": position(0, 0), "size": size(*SCREEN_SIZE)},
    "scaleFactor": 1,
}

FLAGS = {
    "is_always_on_top": False,
    "is_closable": True,
    "is_decorated": True,
    "is_enabled": True,
    "is_focused": True,
    "is_fullscreen": False,
    "is_maximizable": True,
    "is_maximized": False,
    "is_minimizable": True,
    "is_minimized": False,
    "is_resizable": True,
    "is_visible": True,
}


def show(s, page):
    s.server.panel_page = page
    run = s.launch()
    return run, s.main_window(run)


def window_commands(s):
    s.screen.xdotool("mousemove", *POINTER)
    _, window = show(s, "window/window.html")
    outcomes = s.server.wait_reports("window")[0]
    x, y, w, h = window.geometry()
    centre = ((SCREEN_SIZE[0] - WIDTH) // 2, (SCREEN_SIZE[1] - HEIGHT) // 2)
    check((w, h) == (WIDTH, HEIGHT) and abs(x - centre[0]) <= 1 and abs(y - centre[1]) <= 1,
          f"the window is at {x},{y} sized {w}x{h}, not centred at {WIDTH}x{HEIGHT}")
    unknown = rejects("window `nope` not found")
    expected = {
        "title": resolves("Kestor"),
        "title of main": resolves("Kestor"),
        "title label 5": rejects(
            "invalid args `label` for command `title`: invalid type: integer `5`, expected a string"),
        "title label nope": unknown,
        # What X says about the window, in physical pixels at scale 1; without a frame the
        # outer rectangle is the inner one.
        "inner_position": resolves(position(x, y)),
        "inner_size": resolves(size(w, h)),
        "outer_position": resolves(position(x, y)),
        "outer_size": resolves(size(w, h)),
        "scale_factor": resolves(1),
        "theme": resolves("light"),
        "current_monitor": resolves(SCREEN),
        "primary_monitor": resolves(SCREEN),
        "available_monitors": resolves([SCREEN]),
        "monitor_from_point inside": resolves(SCREEN),
        "monitor_from_point outside": resolves(None),
        "monitor_from_point y missing": rejects(
            "invalid args `y` for command `monitor_from_point`: "
            "command monitor_from_point missing required key y"),
        "cursor_position": resolves(position(*POINTER)),
        "get_all_windows": resolves(["main"]),
        "activity_name": rejects("not supported on this platform"),
        "scene_identifier": rejects("not supported on this platform"),
        **{flag: resolves(value) for flag, value in FLAGS.items()},
        "is_visible label []": rejects(
            "invalid args `label` for command `is_visible`: invalid type: sequence, expected a string"),
        "toggle maximize, then is_maximized": resolves([None, False, size(w, h)]),
    }
    check_outcomes(outcomes, expected, "window commands")


def webview_commands(s):
    show(s, "window/webview.html")
    outcomes = s.server.wait_reports("webview")[0]
    # The web view fills the window, and the page's viewport is the web view.
    expected = {
        "get_all_webviews": resolves([{"label": "main", "windowLabel": "main"}]),
        "webview_position": resolves(position(0, 0)),
        "webview_size": resolves(size(WIDTH, HEIGHT)),
        "webview_size label 5": rejects(
            "invalid args `label` for command `webview_size`: invalid type: integer `5`, expected a string"),
        "webview_position label nope": rejects("webview `nope` not found"),
        "page size": resolves(size(WIDTH, HEIGHT)),
        # A debug build enables the developer tools when the manifest does not say.
        "internal_toggle_devtools twice": resolves([None, None]),
    }
    check_outcomes(outcomes, expected, "webview commands")


CASES = {"window.commands": window_commands, "webview.commands": webview_commands}
